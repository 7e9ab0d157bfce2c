// The settings dialog against a stand-in client and a scripted wire: the sections in order,
// devices and signing one out, the copy button's 1.5 s, the key displays and the toggles.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@solidjs/testing-library';
import { initialState, setState, state } from '../../app/state';
import { setRuntime } from '../../app/runtime';
import { setLanguage } from '../../i18n';
import { fakeRuntime, refusal } from '../../../tests/fake-runtime';
import { SettingsDialog } from './SettingsDialog';
import { COPIED_MS } from './flash';
import { fingerprintGroups, inviteFriends } from '../../app/settings';
import { feed, setFeed } from '../../app/social/state';

const MINE = new Uint8Array(32).fill(1);
const OTHER = new Uint8Array(32).fill(2);
const device = (deviceKey: Uint8Array, label: string) => ({ deviceKey, label, mailbox: new Uint8Array(32), certificate: new Uint8Array(64) });
const KEY = Array.from({ length: 13 }, (_, i) => 'ABCD'.slice(0, 3) + (i % 10)).join('-');
const FP = '0123456789abcdef'.repeat(4);

function client() {
  return {
    isActive: true,
    deviceKey: MINE,
    recoveryKey: KEY,
    revokeSignature: vi.fn(() => new Uint8Array(64).fill(7)),
    chatsWithDevice: vi.fn(() => ['g1', 'g2']),
    ownDevicesInChats: () => [OTHER],
    removeDevice: vi.fn((chatId: string) => {
      if (chatId === 'g1') throw new Error('mls: not a member');
      return { register: new Uint8Array(0), outgoing: [] };
    }),
    epochClaim: (chatId: string) => ({ group: new TextEncoder().encode(chatId), epoch: 3, holder: MINE }),
  };
}

let listed: ReturnType<typeof device>[];
let clipboard: string[];

function setUp(answers: (name: string) => Record<string, unknown> | void = () => undefined) {
  const c = client();
  const run = fakeRuntime(c, (call) => {
    if (call.name === 'frameLookup') return { account: { username: 'alice', rootKey: new Uint8Array(32), devices: listed } };
    if (call.name === 'frameRevokeDevice') listed = listed.filter((d) => d.deviceKey !== call.args[0]);
    return answers(call.name);
  });
  return { c, ...run };
}

beforeEach(() => {
  setState(initialState());
  setState({ me: 'alice', phase: 'ready', fingerprint: FP, email: 'alice@example.org' });
  setLanguage('en');
  listed = [device(MINE, 'Chrome on Linux'), device(OTHER, 'Firefox on Android')];
  clipboard = [];
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t: string) => void clipboard.push(t) } });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  setRuntime(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('settings dialog', () => {
  it('shows every section in order, the account key in groups of eight and the signed-in address', () => {
    setUp();
    render(() => <SettingsDialog onClose={() => undefined} />);
    const dialog = screen.getByRole('dialog', { name: 'Settings' });
    const heads = within(dialog).getAllByRole('heading', { level: 3 }).map((h) => h.textContent);
    expect(heads).toEqual([
      'Your contact link', 'Devices', 'Recovery key', 'Notifications', 'Language', 'Help and friends',
      'The app', 'Read receipts', 'Theme', 'Account key',
    ]);
    expect(screen.getByText(`http://127.0.0.1:8480/app/#chat=alice.${FP}`)).toBeTruthy();
    expect(dialog.querySelector('.account-key')!.textContent).toBe('01234567 89abcdef 01234567 89abcdef 01234567 89abcdef 01234567 89abcdef');
    // The address is one word, kept whole on its line.
    const signedIn = [...dialog.querySelectorAll('p')].find((p) => p.textContent === 'Signed in as alice@example.org');
    expect(signedIn?.querySelector('.whole-word')?.textContent).toBe('alice@example.org');
    expect(screen.getByRole('button', { name: 'Sign out and delete from this device' })).toBeTruthy();
  });

  it('lists the devices from a fresh lookup and signs out another one after the confirmation', async () => {
    const { c, calls } = setUp();
    render(() => <SettingsDialog onClose={() => undefined} />);
    const list = await screen.findByRole('list', { name: 'Devices' });
    await waitFor(() => expect(within(list).getAllByRole('listitem')).toHaveLength(2));
    expect(within(list).getAllByRole('listitem')[0].textContent).toBe('Chrome on Linux · this device');
    // Only the other device can be signed out.
    expect(within(list).getAllByRole('button')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Sign out: Firefox on Android' }));
    const confirm = screen.getByRole('group', { name: 'Sign out' });
    expect(confirm.textContent).toContain('Sign out Firefox on Android? It will be removed from every chat.');
    expect(calls.some((x) => x.name === 'frameRevokeDevice')).toBe(false);
    fireEvent.click(within(confirm).getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(within(list).getAllByRole('listitem')).toHaveLength(1));
    const revoke = calls.find((x) => x.name === 'frameRevokeDevice')!;
    expect(revoke.line).toBe('home');
    expect(revoke.args).toEqual([OTHER, new Uint8Array(64).fill(7)]);
    // Then out of every chat, each under a claim; a chat that fails is logged and the rest go on.
    await waitFor(() => expect(c.removeDevice).toHaveBeenCalledTimes(2));
    expect(calls.filter((x) => x.name === 'frameClaimEpoch').map((x) => new TextDecoder().decode(x.args[0] as Uint8Array))).toEqual(['g1', 'g2']);
    await waitFor(() => expect(console.warn).toHaveBeenCalledWith('device still in g1', expect.anything()));
  });

  it('keeps a device listed when the server refuses to sign it out, and says why', async () => {
    setUp((name) => {
      if (name === 'frameRevokeDevice') throw refusal('rateLimited');
    });
    render(() => <SettingsDialog onClose={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Sign out: Firefox on Android' }));
    fireEvent.click(within(screen.getByRole('group', { name: 'Sign out' })).getByRole('button', { name: 'Sign out' }));
    await waitFor(() => expect(console.warn).toHaveBeenCalledWith('device not signed out', expect.anything()));
    expect(state.devices).toHaveLength(2);
    expect((await screen.findByRole('alert')).textContent).toBe('Slow down a little and try again.');
    // Asking again clears the old reason.
    fireEvent.click(within(screen.getByRole('group', { name: 'Sign out' })).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['Sign out: Firefox on Android', 'Sign out'],
    ['Sign out and delete from this device', 'Sign out and delete from this device'],
  ])('keeps the focus in the dialog through the confirmation of %s', async (opener, group) => {
    setUp();
    render(() => <SettingsDialog onClose={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: opener }));
    const confirm = screen.getByRole('group', { name: group });
    expect(document.activeElement).toBe(within(confirm).getByRole('button', { name: 'Cancel' }));
    fireEvent.click(document.activeElement as Element);
    expect(screen.queryByRole('group', { name: group })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: opener }));
  });

  it('reads "Copied" for 1.5 s after the latest copy', async () => {
    vi.useFakeTimers();
    setUp();
    render(() => <SettingsDialog onClose={() => undefined} />);
    const copy = screen.getByRole('button', { name: 'Copy' });
    fireEvent.click(copy);
    await vi.advanceTimersByTimeAsync(0);
    expect(copy.textContent).toBe('Copied');
    expect(clipboard).toEqual([`http://127.0.0.1:8480/app/#chat=alice.${FP}`]);
    await vi.advanceTimersByTimeAsync(1000);
    fireEvent.click(copy);
    await vi.advanceTimersByTimeAsync(COPIED_MS - 100);
    expect(copy.textContent).toBe('Copied');
    await vi.advanceTimersByTimeAsync(100);
    expect(copy.textContent).toBe('Copy');
    // Invite friends without a share sheet copies the text and the link.
    fireEvent.click(screen.getByRole('button', { name: 'Invite friends' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(clipboard[2]).toBe(`Write to me on Velt, an end-to-end encrypted messenger: http://127.0.0.1:8480/app/#chat=alice.${FP}`);
    expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy();
  });

  it('shows nothing copied when the clipboard refuses', async () => {
    setUp();
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async () => Promise.reject(new Error('denied')) } });
    render(() => <SettingsDialog onClose={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    await new Promise((ok) => setTimeout(ok, 10));
    expect(screen.queryByRole('button', { name: 'Copied' })).toBeNull();
  });

  it('reveals the recovery key, switches read receipts and saves them', async () => {
    const { saves } = setUp();
    render(() => <SettingsDialog onClose={() => undefined} />);
    expect(screen.queryByText(KEY)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show' }));
    expect(screen.getByText(KEY)).toBeTruthy();
    const receipts = screen.getByRole('checkbox', { name: 'Read receipts' }) as HTMLInputElement;
    expect(receipts.checked).toBe(true);
    fireEvent.click(receipts);
    expect(state.receipts).toBe(false);
    await waitFor(() => expect(saves).toHaveBeenCalled());
  });

  it('reports a problem from another view: the settings close and the chats view opens on the support chat with the draft', async () => {
    setUp();
    setFeed('view', { name: 'profile', username: 'bob' });
    // The support chat is open already, so opening it changes nothing else.
    setState({
      chats: { s1: { id: 's1', title: 'ostrelo', fingerprints: ['ab'], messages: [], unread: 0, request: false } },
      order: ['s1'],
      active: 's1',
    });
    const closed = vi.fn();
    render(() => <SettingsDialog onClose={closed} />);
    fireEvent.click(screen.getByRole('button', { name: 'Report a problem' }));
    await waitFor(() => expect(state.draft).toMatch(/^Problem report \(.+\): $/));
    expect(closed).toHaveBeenCalled();
    expect(feed.view.name).toBe('chats');
    expect(state.active).toBe('s1');
  });

  it('shows why push could not be turned on under its button', async () => {
    setUp();
    // happy-dom offers no push manager.
    render(() => <SettingsDialog onClose={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Turn on' }));
    expect((await screen.findByRole('alert')).textContent).toBe("This browser can't do push notifications here.");
    expect(state.push).toBe(false);
  });
});

describe('fingerprint groups', () => {
  it.each([
    ['', []],
    ['0123456789', ['01234567', '89']],
    [FP, ['01234567', '89abcdef', '01234567', '89abcdef', '01234567', '89abcdef', '01234567', '89abcdef']],
  ])('%s', (fp, groups) => expect(fingerprintGroups(fp)).toEqual(groups));
});

describe('invite friends', () => {
  it('hands the share sheet the title, the text and the link, and takes a cancelled share as done', async () => {
    const link = `http://127.0.0.1:8480/app/#chat=alice.${FP}`;
    for (const outcome of [undefined, Object.assign(new Error('cancelled'), { name: 'AbortError' })]) {
      const share = vi.fn(() => (outcome ? Promise.reject(outcome) : Promise.resolve()));
      const writeText = vi.fn(async () => undefined);
      expect(await inviteFriends({ share, writeText })).toBe('shared');
      expect(share).toHaveBeenCalledWith({ title: 'Velt', text: 'Write to me on Velt, an end-to-end encrypted messenger:', url: link });
      // Nothing goes to the clipboard beside a share sheet.
      expect(writeText).not.toHaveBeenCalled();
    }
    expect(await inviteFriends({})).toBe('none');
  });
});
