// A TCP relay on loopback between the app and the reference service: it
// paces each direction at a rate and delays it by a fixed time (half a round
// trip each way), like a broadband, VPN or office link, and counts the
// song streams that pass. A page may steer it through its control address
// (a server of its own, so that no kept-alive connection of the page to
// the service carries the request):
//
//   GET <control>/stop            the service is gone: open connections end,
//                                 new ones are closed at once
//   GET <control>/start           the service is back for new connections
//   GET <control>/refuse-streams  stream requests on new connections are
//                                 answered 401, as for an expired session
//   GET <control>/counts          {"streamRequests", "streamBytes", "bySong"}
//                                 so far ("bySong": stream bytes per song id)
//
// Everything it holds is bounded: at most QUEUE_LIMIT bytes wait per
// direction before the sender is paused.
import { createServer as createHttpServer } from "node:http";
import { connect, createServer, type Server, type Socket } from "node:net";

export interface RelayOptions {
  /** Bytes per second in each direction; 0 for no pacing. */
  rate?: number;
  /** Milliseconds each direction adds. */
  delay?: number;
}

export interface Relay {
  url: string;
  /** The control address, without a trailing slash. */
  control: string;
  /** Requests for a song's stream seen so far. */
  streamRequests(): number;
  /** Bytes sent to the app on connections that asked for a stream. */
  streamBytes(): number;
  stop(): Promise<void>;
}

const QUEUE_LIMIT = 1 << 20;
const PIECE = 16 * 1024;
const STREAM_REQUEST = /GET \/api\/songs\/(\d+)\/stream[ ?]/g;

/** Copies `from` into `to` at the rate and after the delay. */
function pace(from: Socket, to: Socket, options: RelayOptions, onData: (chunk: Buffer) => void): void {
  const rate = options.rate ?? 0;
  const delay = options.delay ?? 0;
  let departure = 0;
  let queued = 0;
  let ended = false;
  let pending = 0;
  from.on("data", (chunk: Buffer) => {
    onData(chunk);
    for (let at = 0; at < chunk.length; at += PIECE) {
      const piece = chunk.subarray(at, at + PIECE);
      const now = performance.now();
      departure = Math.max(departure, now) + (rate > 0 ? (piece.length / rate) * 1000 : 0);
      queued += piece.length;
      pending += 1;
      const deliver = () => {
        queued -= piece.length;
        pending -= 1;
        if (!to.destroyed) to.write(piece);
        if (queued < QUEUE_LIMIT / 2 && from.isPaused()) from.resume();
        if (ended && pending === 0) to.end();
      };
      const wait = departure + delay - now;
      if (wait <= 0 && pending === 1) deliver();
      else setTimeout(deliver, Math.max(0, wait));
    }
    if (queued > QUEUE_LIMIT) from.pause();
  });
  from.on("end", () => {
    ended = true;
    if (pending === 0) to.end();
  });
}

export async function startRelay(target: string, options: RelayOptions = {}): Promise<Relay> {
  const upstream = new URL(target);
  const sockets = new Set<Socket>();
  let down = false;
  let refuseStreams = false;
  let requests = 0;
  let bytes = 0;
  const bySong: Record<string, number> = {};

  const controlServer = createHttpServer((request, response) => {
    const command = (request.url ?? "").replace(/^\//, "");
    if (command === "stop") {
      down = true;
      for (const socket of sockets) socket.destroy();
    }
    if (command === "start") down = false;
    if (command === "refuse-streams") refuseStreams = true;
    const body = command === "counts" ? JSON.stringify({ streamRequests: requests, streamBytes: bytes, bySong }) : "ok";
    response.writeHead(200, { "Access-Control-Allow-Origin": "*", Connection: "close" }).end(body);
  });
  await new Promise<void>((done) => controlServer.listen(0, "127.0.0.1", done));
  const controlAddress = controlServer.address();
  if (!controlAddress || typeof controlAddress === "string") throw new Error("relay control has no port");

  const server: Server = createServer((client) => {
    if (down) {
      client.destroy();
      return;
    }
    sockets.add(client);
    client.on("close", () => sockets.delete(client));
    client.on("error", () => client.destroy());
    client.once("data", (first: Buffer) => {
      const head = first.toString("latin1");
      STREAM_REQUEST.lastIndex = 0;
      const streaming = STREAM_REQUEST.test(head);
      if (streaming && refuseStreams) {
        const body = '{"code":401,"message":"登录已过期"}';
        client.end(
          `HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`,
        );
        return;
      }
      const service = connect(Number(upstream.port), upstream.hostname);
      sockets.add(service);
      service.on("close", () => {
        sockets.delete(service);
        client.destroy();
      });
      service.on("error", () => service.destroy());
      client.on("close", () => service.destroy());
      const countRequests = (chunk: Buffer) => {
        const found = chunk.toString("latin1").match(STREAM_REQUEST);
        if (found) requests += found.length;
      };
      // The song whose stream the connection carries now (its last stream request).
      let song = "";
      pace(client, service, options, (chunk) => {
        countRequests(chunk);
        for (const found of chunk.toString("latin1").matchAll(STREAM_REQUEST)) song = found[1];
      });
      pace(service, client, options, (chunk) => {
        if (!song) return;
        bytes += chunk.length;
        bySong[song] = (bySong[song] ?? 0) + chunk.length;
      });
      // The first chunk went to `once`: hand it on through the same pacing.
      client.emit("data", first);
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("relay has no port");
  return {
    url: `http://127.0.0.1:${address.port}`,
    control: `http://127.0.0.1:${controlAddress.port}`,
    streamRequests: () => requests,
    streamBytes: () => bytes,
    async stop() {
      for (const socket of sockets) socket.destroy();
      controlServer.closeAllConnections();
      await Promise.all([
        new Promise<void>((done) => server.close(() => done())),
        new Promise<void>((done) => controlServer.close(() => done())),
      ]);
    },
  };
}
