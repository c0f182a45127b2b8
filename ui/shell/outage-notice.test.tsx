import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ApiClient, installReachabilityWatch, setAccessToken, setBaseUrl, useSessionStore } from "../client";
import { OUTAGE_TEXT, OutageNotice } from "./outage-notice";

let serviceUp: boolean;
let stopWatch: () => void;

beforeEach(() => {
  serviceUp = true;
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => {
      if (!serviceUp) throw new TypeError("Failed to fetch");
      return new Response(JSON.stringify({ code: 200, data: null }));
    }),
  );
  setBaseUrl("http://svc");
  stopWatch = installReachabilityWatch();
});

afterEach(() => {
  stopWatch();
  useSessionStore.getState().logout();
  setAccessToken("");
  vi.unstubAllGlobals();
});

async function outage(): Promise<void> {
  serviceUp = false;
  await ApiClient.get("/api/songs").catch(() => undefined);
}

describe("outage notice", () => {
  it("shows once while signed in and the service is away; 重试 with the service back removes it", async () => {
    useSessionStore.getState().applyAuth({ accessToken: "t1", userId: 1, phone: "13800000000", spaceId: 1 });
    render(<OutageNotice />);
    expect(screen.queryByText(OUTAGE_TEXT)).toBeNull();
    await outage();
    await outage();
    expect(await screen.findAllByText(OUTAGE_TEXT)).toHaveLength(1);
    serviceUp = true;
    await userEvent.click(screen.getByRole("button", { name: "重试" }));
    await waitFor(() => expect(screen.queryByText(OUTAGE_TEXT)).toBeNull());
  });

  it("stays away while signed out, where the sign-in page gives its own connection text", async () => {
    render(<OutageNotice />);
    await outage();
    expect(screen.queryByText(OUTAGE_TEXT)).toBeNull();
  });
});
