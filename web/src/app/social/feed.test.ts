// The feed state against a scripted wire: firehose events and their counters, notices, circle
// posts and keys, pruning, the synchronisation loop, the For-you and Following lists, addresses.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setState, initialState } from '../state';
import { setRuntime } from '../runtime';
import { fakeRuntime, refusal } from '../../../tests/fake-runtime';
import { decode } from '../../store/json';
import { feed, initialFeed, type FeedPost, type FeedState } from './state';
import { applyEvents, mentions, prune, recordKeys, type FeedEvent, type Reader } from './apply';
import { change, resetFeed, startFeed, synchronise } from './sync';
import { forYouList, followingList, affinities, type RankContext } from './rank';
import { addressOf, viewFromAddress } from './nav';
import { publishPost, publishProfile, remaining, setFollowing, toggleLike } from './publish';

const id = (n: number) => n.toString(16).padStart(64, '0');
const me = 'alice';
const noOpen: Reader['open'] = () => {
  throw new Error('malformed data');
};
const reader: Reader = { me, open: noOpen };

function post(n: number, fields: Partial<FeedPost> = {}): Record<string, unknown> {
  return { id: id(n), author: 'bob', text: '', media: [], sensitive: false, created: n * 1000, seq: n, ...fields };
}
const ev = (seq: number, kind: FeedEvent['kind'], target: number, extra: Partial<FeedEvent> = {}): FeedEvent => ({
  seq, kind, post: id(target), actor: 'bob', ...extra,
});
const fresh = (): FeedState => structuredClone(initialFeed());

describe('firehose events', () => {
  it('counts likes each time, never below 0, marks own likes and counts replies and reposts', () => {
    const s = fresh();
    applyEvents(s, [
      ev(1, 'post', 1, { data: post(1) }),
      ev(2, 'like', 1), ev(3, 'like', 1),
      ev(4, 'post', 2, { data: post(2, { replyTo: id(1) }) }),
      ev(5, 'post', 3, { data: post(3, { repostOf: id(1) }) }),
      ev(6, 'post', 4, { data: post(4, { quoteOf: id(1) }) }),
      ev(7, 'post', 9, { data: post(9) }),
      ev(8, 'unlike', 9), ev(9, 'like', 9, { actor: me }),
      ev(10, 'post', 1, { data: post(1, { text: 'again' }) }),
    ], reader);
    expect(s.posts[id(1)]).toMatchObject({ likes: 2, replies: 1, reposts: 2, text: '' });
    expect(s.posts[id(9)].likes).toBe(1);
    expect(s.liked).toEqual({ [id(9)]: true });
    applyEvents(s, [ev(11, 'unlike', 9, { actor: me }), ev(12, 'unlike', 9), ev(13, 'unlike', 9)], reader);
    expect(s.posts[id(9)].likes).toBe(0);
    expect(s.liked).toEqual({});
  });

  it('removes deleted and hidden posts with their counts, like marks and notices', () => {
    const s = fresh();
    applyEvents(s, [
      ev(1, 'post', 1, { data: post(1, { author: me }) }),
      ev(2, 'post', 2, { data: post(2, { replyTo: id(1) }) }),
      ev(3, 'post', 3, { data: post(3, { repostOf: id(1) }) }),
      ev(4, 'like', 2, { actor: me }),
    ], reader);
    expect(s.notices.map((n) => n.kind)).toEqual(['reply']);
    applyEvents(s, [ev(5, 'delete', 2), ev(6, 'hidden', 3), ev(7, 'delete', 3)], reader);
    expect(Object.keys(s.posts)).toEqual([id(1)]);
    expect(s.posts[id(1)]).toMatchObject({ replies: 0, reposts: 0 });
    expect(s.liked).toEqual({});
    expect(s.notices).toEqual([]);
  });

  it('notices a reply to an own post once, and mentions of the own name elsewhere', () => {
    const s = fresh();
    applyEvents(s, [
      ev(1, 'post', 1, { data: post(1, { author: me }) }),
      ev(2, 'post', 2, { data: post(2, { replyTo: id(1), text: 'hi @alice' }) }),
      ev(3, 'post', 3, { data: post(3, { text: '(@Alice) look' }) }),
      ev(4, 'post', 4, { data: post(4, { text: 'mail bob@alice.example' }) }),
      ev(5, 'post', 5, { data: post(5, { author: me, text: 'me @alice' }) }),
      ev(6, 'post', 6, { data: post(6, { replyTo: id(1), author: me }) }),
    ], reader);
    expect(s.notices.map((n) => [n.kind, n.post, n.from])).toEqual([['mention', id(3), 'bob'], ['reply', id(2), 'bob']]);
    // Not signed in: no notices at all.
    const visitor = fresh();
    applyEvents(visitor, [ev(1, 'post', 3, { data: post(3, { text: '@alice' }) })], { me: '', open: noOpen });
    expect(visitor.notices).toEqual([]);
  });

  it.each([
    ['@alice', true], ['hey @ALICE!', true], ['(@alice)', true], ['bob@alice', false], ['@alice_2', false],
    ['@alices', false], ['ё@alice', false], ['_@alice', false], ['@alice.', true], ['🙂@alice', true],
  ])('mention in %j: %s', (text, expected) => {
    expect(mentions(text, me)).toBe(expected);
  });

  it('keeps at most 200 notices, newest first, and a new one unseen when the oldest go', () => {
    const s = fresh();
    const mention = (n: number) => ev(n, 'post', n, { data: post(n, { text: '@alice' }) });
    applyEvents(s, Array.from({ length: 205 }, (_, i) => mention(i + 1)), reader);
    expect(s.notices).toHaveLength(200);
    expect(s.notices[0].post).toBe(id(205));
    s.seenNotices = 200;
    applyEvents(s, [mention(206)], reader);
    expect([s.notices.length, s.seenNotices]).toEqual([200, 199]);
  });

  it('a deleted post takes its notice along without hiding the next one', () => {
    const s = fresh();
    const mention = (n: number) => ev(n, 'post', n, { data: post(n, { text: '@alice' }) });
    applyEvents(s, [mention(1), mention(2), mention(3)], reader);
    s.seenNotices = 2; // the newest is unseen
    applyEvents(s, [ev(4, 'delete', 1)], reader);
    expect([s.notices.length, s.seenNotices]).toEqual([2, 1]);
    applyEvents(s, [ev(5, 'delete', 3)], reader);
    expect([s.notices.length, s.seenNotices]).toEqual([1, 1]);
    applyEvents(s, [mention(6)], reader);
    expect([s.notices.length, s.seenNotices]).toEqual([2, 1]);
  });
});

describe('circle posts', () => {
  const sealed = (n: number, author = 'carol') => ({ id: id(n), seq: n, author, created: n, signed: new Uint8Array([n]) });
  const key = new Uint8Array(32).fill(5);
  // Opens only with the right key, giving the inner post.
  const open: Reader['open'] = (signed, k, seq) => {
    if (k[0] !== 5) throw new Error('malformed data');
    return post(signed[0], { author: 'carol', text: 'inner', seq });
  };

  it('stays sealed until its key arrives from its author, then opens', () => {
    const s = fresh();
    const r = { me, open };
    applyEvents(s, [ev(1, 'circle', 1, { actor: 'carol', sealed: sealed(1) })], r);
    expect(Object.keys(s.sealed)).toEqual([id(1)]);
    recordKeys(s, 'mallory', [{ post: id(1), key }], r);
    expect(s.posts[id(1)]).toBeUndefined();
    recordKeys(s, 'carol', [{ post: id(1), key: new Uint8Array(32).fill(6) }], r);
    expect(s.posts[id(1)]).toBeUndefined();
    recordKeys(s, 'carol', [{ post: id(1), key }], r);
    expect(s.sealed).toEqual({});
    expect(s.posts[id(1)]).toMatchObject({ text: 'inner', circle: true, seq: 1 });
    // A later circle post with a known key opens at once.
    s.keys[id(2)] = { key: '05'.repeat(32), author: 'carol' };
    applyEvents(s, [ev(2, 'circle', 2, { actor: 'carol', sealed: sealed(2) })], r);
    expect(s.posts[id(2)]?.circle).toBe(true);
  });

  it('a key restored from the own backup opens the post and takes its author', () => {
    const s = fresh();
    const r = { me, open };
    applyEvents(s, [ev(3, 'circle', 3, { actor: 'carol', sealed: sealed(3) })], r);
    recordKeys(s, '', [{ post: id(3), key }], r);
    expect(s.posts[id(3)]?.text).toBe('inner');
    expect(s.keys[id(3)].author).toBe('carol');
  });

  it('another circle owner cannot overwrite an own key or one that opened its post', () => {
    const s = fresh();
    const r = { me, open };
    s.keys[id(4)] = { key: '07'.repeat(32), author: me };
    applyEvents(s, [ev(5, 'circle', 5, { actor: 'carol', sealed: sealed(5) })], r);
    recordKeys(s, 'carol', [{ post: id(5), key }], r);
    recordKeys(s, 'mallory', [{ post: id(4), key }, { post: id(5), key: new Uint8Array(32).fill(6) }], r);
    expect(s.keys[id(4)]).toEqual({ key: '07'.repeat(32), author: me });
    expect(s.keys[id(5)]).toEqual({ key: '05'.repeat(32), author: 'carol' });
  });
});

describe('pruning', () => {
  it('drops the lowest sequence numbers beyond 5000 posts and 2000 sealed posts', () => {
    const s = fresh();
    for (let n = 1; n <= 5001; n++) s.posts[id(n)] = post(n, { seq: 5002 - n }) as unknown as FeedPost;
    for (let n = 1; n <= 2001; n++) s.sealed[id(n)] = { id: id(n), seq: n + 10, author: 'c', created: 0, signed: '' };
    prune(s);
    expect(Object.keys(s.posts)).toHaveLength(5000);
    expect(s.posts[id(5001)]).toBeUndefined();
    expect(Object.keys(s.sealed)).toHaveLength(2000);
    expect(s.sealed[id(1)]).toBeUndefined();
  });
});

describe('a reset feed', () => {
  it('keeps the view the address names: a visitor\'s profile page survives the session starting', () => {
    const before = location.pathname + location.search + location.hash;
    history.pushState(null, '', '/@ada');
    try {
      resetFeed();
      expect(feed.view).toEqual({ name: 'profile', username: 'ada' });
    } finally {
      history.pushState(null, '', before);
      resetFeed();
    }
  });
});

describe('synchronisation', () => {
  beforeEach(() => {
    setState({ ...initialState(), phase: 'ready', me });
    resetFeed();
  });
  afterEach(() => {
    resetFeed();
    setRuntime(null);
    vi.useRealTimers();
  });

  it('starts 3000 before the head, reads pages until the reported head, then saves the record 1500 ms later', async () => {
    vi.useFakeTimers();
    let served = 0;
    const env = fakeRuntime({}, (call) => {
      if (call.name === 'frameFeedHead') return { kind: 'head', head: 3005 };
      if (call.name === 'frameFirehose') {
        const from = call.args[0] as number;
        const events = [ev(from + 1, 'post', from + 1, { data: post(from + 1) }), ev(from + 2, 'like', from + 1)];
        served += events.length;
        return { kind: 'feed', events, head: 11 };
      }
    });
    await synchronise();
    const cursors = env.calls.filter((c) => c.name === 'frameFirehose').map((c) => c.args[0]);
    expect(cursors).toEqual([5, 7, 9]);
    expect(served).toBe(6);
    expect(feed.cursor).toBe(11);
    expect(feed.posts[id(6)].likes).toBe(1);
    expect(env.writes.has('social')).toBe(false);
    await vi.advanceTimersByTimeAsync(1499);
    expect(env.writes.has('social')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const doc = decode<{ cursor: number; posts: Record<string, unknown> }>(env.writes.get('social')!);
    expect(doc.cursor).toBe(11);
    expect(Object.keys(doc.posts)).toHaveLength(3);
  });

  it('reads at most 50 pages a round, stops at an empty page, and skips saving after a failure', async () => {
    let fail = false;
    const env = fakeRuntime({}, (call) => {
      if (call.name === 'frameFeedHead') return { kind: 'head', head: 10 };
      if (call.name === 'frameFirehose') {
        if (fail) throw refusal('rateLimited');
        const from = call.args[0] as number;
        // The head keeps moving away: only the page cap ends the round.
        return { kind: 'feed', events: [ev(from + 1, 'like', 1)], head: from + 100 };
      }
    });
    vi.useFakeTimers();
    await synchronise();
    expect(env.calls.filter((c) => c.name === 'frameFirehose')).toHaveLength(50);
    expect(feed.cursor).toBe(50);
    expect(feed.syncing).toBe(false);
    await vi.advanceTimersByTimeAsync(1500);
    env.writes.clear();
    fail = true;
    await synchronise();
    expect(feed.syncing).toBe(false);
    await vi.advanceTimersByTimeAsync(1500);
    expect(env.writes.has('social')).toBe(false);
    expect(env.calls.filter((c) => c.name === 'frameFeedHead')).toHaveLength(1);
  });

  it('flips a like at once and back when publishing fails', async () => {
    const marks: boolean[] = [];
    fakeRuntime({ signAction: (a: string) => new TextEncoder().encode(a) }, (call) => {
      if (call.name === 'framePublish') {
        marks.push(!!feed.liked[id(1)]);
        throw refusal('rateLimited');
      }
    });
    await toggleLike(id(1));
    expect(marks).toEqual([true]);
    expect(feed.liked[id(1)]).toBeUndefined();
  });

  it('stores a follow at once, and any other change of the last 1500 ms when the page is hidden', async () => {
    const env = fakeRuntime({}, (call) => {
      if (call.name === 'frameFeedHead') return { head: 0 };
      if (call.name === 'frameFirehose') return { events: [] };
    });
    await startFeed();
    setFollowing('carol', true);
    expect(decode<{ following: string[] }>(env.writes.get('social')!).following).toEqual(['carol']);
    env.writes.clear();
    change((s) => void (s.tab = 'following'));
    expect(env.writes.has('social')).toBe(false);
    const own = Object.getOwnPropertyDescriptor(document, 'visibilityState');
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    try {
      document.dispatchEvent(new Event('visibilitychange'));
    } finally {
      if (own) Object.defineProperty(document, 'visibilityState', own);
      else delete (document as { visibilityState?: unknown }).visibilityState;
    }
    expect(decode<{ tab: string }>(env.writes.get('social')!).tab).toBe('following');
  });

  it('stores a circle post\'s key before the post goes out', async () => {
    const key = new Uint8Array(32).fill(9);
    let stored: { keys: Record<string, unknown> } | null = null;
    const env = fakeRuntime({ signCirclePost: () => ({ id: id(8), signed: new Uint8Array([1]), key }) }, (call) => {
      if (call.name === 'framePublish') stored = env.writes.has('social') ? decode(env.writes.get('social')!) : null;
      if (call.name === 'frameFirehose') return { events: [] };
    });
    await publishPost({ text: 'inner', circle: true });
    expect(stored!.keys[id(8)]).toEqual({ key: '09'.repeat(32), author: me });
  });

  it('publishes no profile over one it could not read, and keeps what a change leaves out', async () => {
    let readable = false;
    const signed: Record<string, unknown>[] = [];
    const env = fakeRuntime({ signProfile: (spec: Record<string, unknown>) => (signed.push(spec), new Uint8Array([2])) }, (call) => {
      if (call.name === 'frameGetProfile') {
        if (!readable) throw refusal('timeout');
        return { profile: { username: me, fingerprint: 'ab'.repeat(32), displayName: 'Alice A', bio: 'hello', updated: 1 } };
      }
    });
    await expect(publishProfile({ bio: 'new' })).rejects.toThrow();
    expect(env.calls.some((c) => c.name === 'framePublish')).toBe(false);
    readable = true;
    await publishProfile({ bio: 'new' });
    expect(signed).toEqual([expect.objectContaining({ displayName: 'Alice A', bio: 'new', avatar: null, following: null })]);
  });
});

describe('feed lists', () => {
  const now = 10_000_000_000;
  const min = 60000;
  // A stand-in for the core's scoring that makes each input visible: likes, then affinity and follows.
  const rankScores = (inputs: readonly { likes: number; affinity: number; following: boolean; own: boolean; hasMedia: boolean }[]) =>
    Float64Array.from(inputs, (i) => i.likes + 10 * i.affinity + (i.following ? 100 : 0) + (i.hasMedia ? 0.5 : 0));

  function context(posts: FeedPost[], extra: Partial<RankContext> = {}): RankContext {
    return {
      posts: Object.fromEntries(posts.map((p) => [p.id, p])), me, following: ['dave'], liked: {},
      chatTitles: [], now, rankScores, ...extra,
    };
  }
  const p = (n: number, author: string, ageMinutes: number, fields: Partial<FeedPost> = {}): FeedPost =>
    ({ ...post(n, { author }), created: now - ageMinutes * min, likes: 0, replies: 0, reposts: 0, ...fields }) as unknown as FeedPost;

  it.each<[string, FeedPost[], Partial<RankContext>, number[]]>([
    ['score decides, ties go to the newer post', [p(1, 'bob', 50, { likes: 3 }), p(2, 'bob', 40), p(3, 'bob', 30), p(4, 'bob', 60, { likes: 5 })], {}, [4, 1, 3, 2]],
    ['an own post of 9 minutes beats any score', [p(1, 'bob', 5, { likes: 1e6 }), p(2, me, 9), p(3, me, 11)], {}, [2, 1, 3]],
    ['own posts under 10 minutes are newest first among themselves', [p(1, me, 8), p(2, me, 2), p(3, 'bob', 1, { likes: 9 })], {}, [2, 1, 3]],
    ['replies are never candidates', [p(1, 'bob', 1), p(2, 'bob', 1, { replyTo: id(1), likes: 50 })], {}, [1]],
    ['followed authors get the follow input, media counts', [p(1, 'bob', 1, { likes: 50 }), p(2, 'dave', 1), p(3, 'erin', 1, { media: [{} as never] })], {}, [2, 1, 3]],
    ['affinity from liked posts, own replies and chats, capped at 1', [p(1, 'bob', 1, { likes: 9 }), p(2, 'erin', 1), p(3, 'fay', 1), p(4, 'gus', 1), p(5, me, 20, { replyTo: id(3) })],
      { liked: { [id(2)]: true }, chatTitles: ['gus', 'gus', 'gus', 'gus'] }, [4, 1, 3, 2]],
  ])('For you: %s', (_name, posts, extra, order) => {
    expect(forYouList(context(posts, extra)).map((x) => parseInt(x.id, 16))).toEqual(order);
  });

  it('affinity is min(1, total / 10) per author', () => {
    const posts = [p(1, 'bob', 1), p(2, 'bob', 1), p(3, 'erin', 1), p(4, me, 1, { replyTo: id(3) })];
    const a = affinities(context(posts, { liked: { [id(1)]: true, [id(2)]: true, [id(99)]: true }, chatTitles: ['erin', 'zed', 'zed', 'zed', 'zed'] }));
    expect(Object.fromEntries(a)).toEqual({ bob: 0.2, erin: 0.5, zed: 1 });
  });

  it('scores only the 1500 newest and keeps 300; Following keeps followed and own, newest first', () => {
    const many = Array.from({ length: 1600 }, (_, i) => p(i + 1, 'bob', i + 1, { likes: i < 1500 ? 0 : 1000 }));
    const calls: number[] = [];
    const list = forYouList(context(many, { rankScores: (inputs) => (calls.push(inputs.length), rankScores(inputs)) }));
    expect(calls).toEqual([1500]);
    expect(list).toHaveLength(300);
    expect(list[0].id).toBe(id(1));
    const following = followingList(context([p(1, 'bob', 1), p(2, 'dave', 3), p(3, me, 2), p(4, 'dave', 1, { replyTo: id(2) })]));
    expect(following.map((x) => parseInt(x.id, 16))).toEqual([3, 2]);
  });
});

describe('addresses and the text limit', () => {
  it.each([
    ['/@alice', '', { name: 'profile', username: 'alice' }],
    ['/@alice/', '', { name: 'profile', username: 'alice' }],
    ['/@al', '', { name: 'feed' }],
    ['/@Alice', '', { name: 'feed' }],
    ['/@' + 'a'.repeat(33), '', { name: 'feed' }],
    ['/app/', '#post=' + id(7), { name: 'post', id: id(7) }],
    ['/app/', '#post=' + id(0xab).toUpperCase(), { name: 'feed' }],
    ['/@bob_1', '#post=' + id(7), { name: 'profile', username: 'bob_1' }],
    ['/app/', '', { name: 'feed' }],
  ])('%s%s', (path, hash, view) => {
    expect(viewFromAddress(path, hash)).toEqual(view);
  });

  it('keeps the local profile of the query in every address, a profile\'s too', () => {
    expect(addressOf({ name: 'profile', username: 'bob' }, '?as=b')).toBe('/@bob?as=b');
    expect(addressOf({ name: 'post', id: id(7) }, '?as=b')).toBe('/app/?as=b#post=' + id(7));
  });

  it('counts code points: 280 emoji fit, 281 characters do not', () => {
    expect(remaining('🙂'.repeat(280))).toBe(0);
    expect(remaining('a'.repeat(281))).toBe(-1);
    expect(remaining('')).toBe(280);
  });
});

