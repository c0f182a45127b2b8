// Seeding the reference service's demo space for the benchmarks: a signed-in
// caller, and one audio file uploaded under several titles.
import { readFile } from "node:fs/promises";
import { DEMO_PASSWORD, DEMO_PHONE } from "../support/stack";

/** A signed-in caller of the reference service as the demo account, with the space's first singer. */
export async function demoSession(serviceUrl: string) {
  const call = async <T>(method: string, path: string, body?: FormData | object, token?: string): Promise<T> => {
    const headers: Record<string, string> = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    let payload: BodyInit | undefined;
    if (body instanceof FormData) payload = body;
    else if (body) {
      headers["Content-Type"] = "application/json";
      payload = JSON.stringify(body);
    }
    const envelope = (await (await fetch(serviceUrl + path, { method, headers, body: payload })).json()) as { code: number; data: T };
    if (envelope.code !== 200) throw new Error(`${method} ${path}: ${JSON.stringify(envelope)}`);
    return envelope.data;
  };
  const { accessToken } = await call<{ accessToken: string }>("POST", "/api/auth/login", {
    phone: DEMO_PHONE,
    password: DEMO_PASSWORD,
    loginType: "password",
  });
  const singers = await call<{ id: number }[] | { list: { id: number }[] }>("GET", "/api/singers?pageNum=1&pageSize=1", undefined, accessToken);
  const singer = (Array.isArray(singers) ? singers : singers.list)[0];
  return { call, accessToken, singer };
}

/** Uploads the file under each title; answers the song ids by title. */
export async function seedSongs(serviceUrl: string, file: string, titles: string[]): Promise<Record<string, string>> {
  const { call, accessToken, singer } = await demoSession(serviceUrl);
  const bytes = await readFile(file);
  for (const title of titles) {
    const form = new FormData();
    form.append("file", new Blob([bytes], { type: "audio/flac" }), `${title}.flac`);
    form.append("title", title);
    form.append("singerId", String(singer.id));
    await call("POST", "/api/songs/upload", form, accessToken);
  }
  const listed = await call<{ list: { id: number; title: string }[] }>("GET", "/api/songs?pageNum=1&pageSize=100", undefined, accessToken);
  return Object.fromEntries(listed.list.map((song) => [String(song.id), song.title]));
}
