// The feed through the module: building For you from 5000 cached posts (the core's rankScores
// on the 1500 newest), and a first synchronisation of 3000 firehose events, every post signed,
// each page decoded and verified by the core and applied to the state. The wire is scripted
// (no network): it answers with the frames the server would send.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { test } from 'vitest';
import { loadCore } from '../../core/index';
import { setState, initialState } from '../state';
import { setRuntime } from '../runtime';
import { fakeRuntime } from '../../../tests/fake-runtime';
import { setFeed, feed } from './state';
import { resetFeed, synchronise } from './sync';
import { forYouList, rankContext } from './rank';
import { postFrom } from './apply';
import { frameOf, text, varint } from '../../core/bench/frames';

const core = await loadCore(new Uint8Array(readFileSync(resolve(__dirname, '../../core/velt_wasm_bg.wasm'))));
const author = core.VeltClient.newDevice();
author.initAccount('alice');

const EVENTS = 3000;
const PAGE = 150;
const now = Date.now();
const signed = Array.from({ length: EVENTS }, (_, i) =>
  author.signPost({ text: `post number ${i} with #velt and a few more words`, created: now - (EVENTS - i) * 20000 }),
);

/** The firehose reply after `cursor`: up to 150 events, head 3000. */
function page(to: number, cursor: number): Uint8Array {
  const from = cursor;
  const count = Math.max(0, Math.min(PAGE, EVENTS - from));
  const body: number[] = [1, ...varint(to), 0, 7, ...varint(count)];
  for (let i = from; i < from + count; i++) {
    const id = signed[i].id.match(/../g)!.map((h) => parseInt(h, 16));
    body.push(...varint(i + 1), 0, ...id, ...text('alice'), 1, ...signed[i].signed);
  }
  body.push(...varint(EVENTS));
  return frameOf(body);
}
const headFrame = frameOf([1, 1, 0, 6, ...varint(EVENTS)]);
// Built once: the benchmark times decoding and applying, not making frames.
const pages = new Map<number, Uint8Array>();
for (let c = 0; c < EVENTS; c += PAGE) pages.set(c, page(1, c));

function syncRuntime() {
  const env = fakeRuntime({}, (call) => {
    const frame = call.name === 'frameFeedHead' ? headFrame : pages.get(call.args[0] as number);
    if (!frame) return { kind: 'feed', events: [], head: EVENTS };
    const { type: _t, to: _to, ok: _ok, kind, ...rest } = core.decodeServerFrame(frame) as Record<string, unknown>;
    return { kind, ...rest };
  });
  Object.assign(env.runtime.core, { openCirclePost: core.openCirclePost, rankScores: core.rankScores });
  return env;
}

setState({ ...initialState(), phase: 'ready', me: 'bob' });

async function timed(rounds: number, before: () => void, fn: () => unknown): Promise<number[]> {
  const times: number[] = [];
  for (let r = 0; r <= rounds; r++) {
    before();
    const t0 = performance.now();
    await fn();
    if (r > 0) times.push(performance.now() - t0); // round 0 warms up
  }
  return times.sort((a, b) => a - b);
}

function report(name: string, times: number[], target: number): void {
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  const median = times[times.length >> 1];
  console.log(`${name.padEnd(66)} best ${times[0].toFixed(1).padStart(7)} ms  median ${median.toFixed(1).padStart(7)} ms  mean ${mean.toFixed(1).padStart(7)} ms  (target < ${target} ms)`);
}

function cachePosts(): void {
  resetFeed();
  syncRuntime();
  const posts: Record<string, ReturnType<typeof postFrom>> = {};
  for (let i = 0; i < 5000; i++) {
    const id = i.toString(16).padStart(64, '0');
    posts[id] = postFrom({
      id, author: 'a' + (i % 300), text: 'x', media: [], created: now - i * 60000, seq: i + 1,
      ...(i % 5 === 0 ? { replyTo: (i + 1).toString(16).padStart(64, '0') } : {}),
    }, { likes: i % 17, replies: i % 5, reposts: i % 3 });
  }
  setFeed({ posts, liked: Object.fromEntries(Object.keys(posts).slice(0, 400).map((id) => [id, true])) });
}

test('feed through the module', async () => {
  const rounds = Number(process.env.FEED_BENCH_ROUNDS ?? 10);
  const sync = await timed(rounds, () => (resetFeed(), syncRuntime()), async () => {
    await synchronise();
    if (Object.keys(feed.posts).length !== EVENTS || feed.cursor !== EVENTS) throw new Error('events lost');
  });
  report('first sync of 3000 signed firehose events (decode, verify, apply)', sync, 1000);
  const decodeOnly = await timed(rounds, () => undefined, () => {
    for (const frame of pages.values()) core.decodeServerFrame(frame);
  });
  report('  of which decoding and verifying the 20 pages in the core', decodeOnly, 1000);
  cachePosts();
  const forYou = await timed(rounds * 3, () => undefined, () => {
    if (forYouList(rankContext(now)).length !== 300) throw new Error('short list');
  });
  report('For you from 5000 cached posts (1500 ranked by the core)', forYou, 50);
  setRuntime(null);
});
