// decodeServerFrame through the module on a feed reply of 50 validly signed posts; the
// per-event figure is the mean time divided by 50.
import { readFileSync } from "node:fs";
import { bench, describe } from "vitest";
import { loadCore } from "../index";
import { frameOf, text, varint } from "./frames";

const core = await loadCore(new Uint8Array(readFileSync(new URL("../velt_wasm_bg.wasm", import.meta.url))));
const client = core.VeltClient.newDevice();
client.initAccount("alice");

const body: number[] = [1, 1, 0, 7, ...varint(50)];
for (let i = 0; i < 50; i++) {
  const post = client.signPost({ text: `post number ${i}, long enough to look like a real one`, created: 1.7e12 + i }) as unknown as {
    signed: Uint8Array;
  };
  body.push(...varint(1000 + i), 0, ...new Array(32).fill(i), ...text("alice"), 1, ...post.signed);
}
body.push(...varint(2000));
const frame = frameOf(body);

describe("feed reply of 50 signed posts", () => {
  bench("decodeServerFrame", () => {
    const r = core.decodeServerFrame(frame);
    if ((r.events as unknown[]).length !== 50) throw new Error("posts dropped");
  });
});
