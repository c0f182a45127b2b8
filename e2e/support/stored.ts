// What WebKit's local storage holds on disk: the host's data home keeps one
// SQLite database per origin (`…/localstorage/<origin>.localstorage`, table
// ItemTable, values UTF-16LE). Read with Debian's sqlite3 while the host
// runs: the database is in WAL mode, so a reader sees the last committed
// state, which is what a crash would leave.
import { execFile } from "node:child_process";
import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

async function databases(dataHome: string): Promise<string[]> {
  const found: string[] = [];
  let apps: string[] = [];
  try {
    apps = await readdir(dataHome);
  } catch {
    return found;
  }
  for (const app of apps) {
    const folder = join(dataHome, app, "localstorage");
    try {
      for (const name of await readdir(folder)) if (name.endsWith(".localstorage")) found.push(join(folder, name));
    } catch {
      // no local storage here (yet)
    }
  }
  return found;
}

const quoted = (text: string) => `'${text.replace(/'/g, "''")}'`;

/** The values stored on disk under the keys, in any origin of the data home; absent keys are missing from the map. */
export async function storedItems(dataHome: string, keys: readonly string[]): Promise<Map<string, string>> {
  const items = new Map<string, string>();
  if (keys.length === 0) return items;
  const query = `SELECT key, hex(value) AS value FROM ItemTable WHERE key IN (${keys.map(quoted).join(",")});`;
  for (const database of await databases(dataHome)) {
    try {
      const { stdout } = await run("sqlite3", ["-json", "-cmd", ".timeout 2000", database, query], { maxBuffer: 64 * 1024 * 1024 });
      const rows = stdout.trim() ? (JSON.parse(stdout) as { key: string; value: string }[]) : [];
      for (const row of rows) items.set(row.key, Buffer.from(row.value, "hex").toString("utf16le"));
    } catch {
      // not created yet, or being created: read again on the next round
    }
  }
  return items;
}
