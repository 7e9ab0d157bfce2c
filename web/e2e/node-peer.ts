// A signed-up device in Node against the reference server: the core module, both connections
// over the `ws` client, and a wire that sends frame builders by name. For the scenarios that
// need an account without driving a browser.
import { WebSocket as NodeSocket } from "ws";
import type { Core } from "../src/core";
import { coreApi } from "../src/boot/core";
import { Connection, type ConnectionHandlers, type SocketLike } from "../src/net/connection";
import type { BlobWire } from "../src/net/blobs";
import type { RunningServer } from "./harness";
import { mailCode } from "./people";

export interface NodePeer {
  home: Connection;
  anon: Connection;
  wire: BlobWire;
  close(): void;
}

/** A connection over the `ws` client; `client` is the device for the home line, null for the anonymous one. */
export function nodeConnection(core: Core, server: RunningServer, client: unknown, handlers: ConnectionHandlers = {}, random?: () => number): Connection {
  return new Connection(client as never, handlers, {
    codec: coreApi(core),
    url: `ws://127.0.0.1:${server.port}/ws`,
    createSocket: (url) => {
      const socket = new NodeSocket(url);
      // Node's client raises its failures as events that throw unless someone listens; a
      // browser only reports them as a close, which is all the connection looks at.
      socket.on("error", () => undefined);
      return socket as unknown as SocketLike;
    },
    random,
    network: null,
    page: null,
  });
}

/** A fresh account `username` with one device, signed up by e-mail code. */
export async function signedUpPeer(core: Core, server: RunningServer, username: string): Promise<NodePeer> {
  const client = core.VeltClient.newDevice();
  const home = nodeConnection(core, server, client);
  const anon = nodeConnection(core, server, null);
  const frames = core as unknown as Record<string, (id: number, ...a: unknown[]) => Uint8Array>;
  const wire: BlobWire = (line, builder, ...args) =>
    (line === "home" ? home : anon).request((id) => frames[builder]!(id, ...args));
  const email = `${username}@example.test`;
  await wire("home", "frameStartEmail", email, "signup");
  const code = await mailCode(server.origin, email);
  const account = client.initAccount(username);
  await wire("home", "frameCompleteSignup", email, code, username, undefined, account.rootKey, account.certificate, "Test");
  return { home, anon, wire, close: () => (home.close(), anon.close()) };
}
