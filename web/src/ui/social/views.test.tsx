// The social views against a scripted wire: the visitor's read-only profile, the moderation
// queue's actions, notices seen while the view is open, and what a "#tag" search asks.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@solidjs/testing-library';
import { setLanguage } from '../../i18n';
import { initialState, setState, state } from '../../app/state';
import { setRuntime } from '../../app/runtime';
import { feed, initialFeed, setFeed, type FeedNotice } from '../../app/social/state';
import { fakeRuntime, refusal } from '../../../tests/fake-runtime';
import { Visitor } from './Visitor';
import { ModerationView } from './ModerationView';
import { NotificationsView } from './NotificationsView';
import { SearchView } from './SearchView';
import { SocialMain } from './SocialMain';
import { EditProfileDialog } from './EditProfileDialog';
import { showView } from '../../app/social/nav';

const ID = 'ef'.repeat(32);
const post = (id: string, author: string, text: string) => ({
  id, seq: 7, author, fingerprint: 'a'.repeat(64), created: Date.now() - 120000, text, media: [], sensitive: false, circle: false,
});

beforeEach(() => {
  setLanguage('en');
  setState(initialState());
  setFeed(initialFeed());
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  setRuntime(null);
  history.replaceState(null, '', '/app/');
  vi.restoreAllMocks();
});

describe('social views', () => {
  it('shows a visitor the profile of a "/@name" address read-only, and the sign-up after "Join Velt"', async () => {
    // As at boot: the page shows before the session is handed over, and asks once it is.
    setState('phase', 'onboarding');
    history.replaceState(null, '', '/@bob/');
    render(() => <Visitor />);
    await screen.findByText('Loading…');
    fakeRuntime({}, (c) => {
      const name = c.args[0] as string;
      if (c.name === 'frameGetProfile') return { profile: { username: name, fingerprint: '0123456789abcdef'.repeat(4), displayName: name === 'bob' ? 'Bob B' : 'Cat C', bio: 'hi @cat', updated: 1 } };
      if (c.name === 'frameAuthorPosts') return { posts: name === 'bob' ? [post(ID, 'bob', 'first post')] : [], circles: [] };
    });
    await screen.findByRole('heading', { name: 'Bob B' });
    await screen.findByText('first post');
    expect(screen.getByTitle('Account key').textContent).toBe('0123456789abcdef…');
    expect(screen.queryByRole('button', { name: 'Follow' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Ask to join' })).toBeNull();
    // A mention on the page shows that profile; a step back shows the one before.
    fireEvent.click(screen.getByRole('link', { name: '@cat' }));
    await screen.findByRole('heading', { name: 'Cat C' });
    expect(location.pathname).toBe('/@cat');
    history.replaceState(null, '', '/@bob/');
    globalThis.dispatchEvent(new PopStateEvent('popstate'));
    await screen.findByRole('heading', { name: 'Bob B' });
    fireEvent.click(screen.getByRole('button', { name: 'Join Velt' }));
    await screen.findByRole('textbox', { name: 'Email' });
  });

  it('shows another profile from the top, not where the last one was scrolled to', async () => {
    fakeRuntime({}, (c) => (c.name === 'frameGetProfile' ? { profile: null } : { posts: [], circles: [] }));
    setState({ phase: 'ready', me: 'alice' });
    setFeed('view', { name: 'profile', username: 'bob' });
    const { container } = render(() => <SocialMain />);
    const area = container.querySelector('.social-scroll') as HTMLElement;
    area.scrollTop = 500;
    showView({ name: 'profile', username: 'cat' });
    await screen.findByRole('heading', { name: 'cat' });
    expect(container.querySelector('.social-scroll')).toBe(area);
    expect(area.scrollTop).toBe(0);
  });

  it('offers moderation on the own profile to the administrator only, and it opens the queue', async () => {
    fakeRuntime({}, (c) => (c.name === 'frameGetProfile' ? { profile: null } : c.name === 'frameAdminQueue' ? { reports: [] } : { posts: [], circles: [] }));
    setState({ phase: 'ready', me: 'alice' });
    setFeed('view', { name: 'profile', username: 'alice' });
    render(() => <SocialMain />);
    await screen.findByRole('button', { name: 'Edit profile' });
    expect(screen.queryByRole('button', { name: 'Moderation' })).toBeNull();
    setFeed('admin', true);
    // Not on someone else's page, administrator or not.
    showView({ name: 'profile', username: 'bob' });
    await screen.findByRole('button', { name: 'Follow' });
    expect(screen.queryByRole('button', { name: 'Moderation' })).toBeNull();
    showView({ name: 'profile', username: 'alice' });
    fireEvent.click(await screen.findByRole('button', { name: 'Moderation' }));
    expect(feed.view.name).toBe('moderation');
    await screen.findByRole('heading', { name: 'Moderation' });
  });

  it('fills the profile editor opened too early once the profile arrives, keeping what was typed', () => {
    setState({ phase: 'ready', me: 'alice' });
    render(() => <EditProfileDialog onClose={() => undefined} />);
    const field = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;
    fireEvent.input(field('About you'), { target: { value: 'typed first' } });
    setFeed('profiles', 'alice', { username: 'alice', fingerprint: 'ab'.repeat(32), displayName: 'Alice A', bio: 'old bio', updated: 1 });
    expect(field('Display name').value).toBe('Alice A');
    expect(field('About you').value).toBe('typed first');
  });

  it('opens the sign-up at once on an address that names no profile', async () => {
    fakeRuntime({});
    setState('phase', 'onboarding');
    history.replaceState(null, '', '/@bo');
    render(() => <Visitor />);
    await screen.findByRole('textbox', { name: 'Email' });
  });

  it('hides a reported post, synchronises and reads the queue again; a ban waits for its confirmation', async () => {
    let queue = [{ post: ID, author: 'bob', count: 2, reasons: ['spam', 'unmarked18'], last: Math.floor(Date.now() / 1000) - 7200, data: post(ID, 'bob', 'buy now') }];
    const { calls } = fakeRuntime({}, (c) => {
      if (c.name === 'frameAdminQueue') return { reports: queue };
      if (c.name === 'frameAdminPost') queue = [];
      if (c.name === 'frameFeedHead') return { head: 0 };
      if (c.name === 'frameFirehose') return { events: [], head: 0 };
    });
    setState('phase', 'ready');
    render(() => <ModerationView />);
    await screen.findByText('buy now');
    expect(screen.getByText('Spam · Adult content not marked 18+')).toBeTruthy();
    expect(screen.getByText(/Reports: 2 · 2h/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Ban @bob' }));
    expect(calls.some((c) => c.name === 'frameAdminBan')).toBe(false);
    expect(screen.getByRole('group', { name: 'Ban @bob' }).textContent).toMatch(/All their public posts disappear/);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Hide post' }));
    await screen.findByText('No reports to review.');
    const names = calls.map((c) => c.name);
    expect(names.slice(names.indexOf('frameAdminPost'))).toEqual(['frameAdminPost', 'frameFeedHead', 'frameFirehose', 'frameAdminQueue']);
    expect(calls.find((c) => c.name === 'frameAdminPost')?.args).toEqual(['hide', ID]);
  });

  it('counts every notice as seen while the notifications are open, also one that arrives', async () => {
    fakeRuntime({});
    setState({ phase: 'ready', me: 'alice' });
    const notice = (n: number, kind: FeedNotice['kind']): FeedNotice => ({ id: 'n' + n, kind, post: kind === 'circle' ? '' : ID, from: 'bob', at: Date.now() });
    setFeed({ notices: [notice(1, 'reply'), notice(2, 'circle')], seenNotices: 0, posts: { [ID]: { ...post(ID, 'bob', 'a reply'), likes: 0, replies: 0, reposts: 0 } } });
    render(() => <NotificationsView />);
    expect(screen.getByText('a reply')).toBeTruthy();
    screen.getByRole('button', { name: 'Let in' });
    await waitFor(() => expect(feed.seenNotices).toBe(2));
    setFeed('notices', (list) => [notice(3, 'mention'), ...list]);
    await waitFor(() => expect(feed.seenNotices).toBe(3));
    expect(state.unseenNotices).toBe(0);
  });

  it('says why letting someone in from a circle notice failed', async () => {
    fakeRuntime({}, (c) => {
      if (c.name === 'frameLookup') throw refusal('notFound');
    });
    setState({ phase: 'ready', me: 'alice' });
    setFeed({ notices: [{ id: 'circle:bob', kind: 'circle', post: '', from: 'bob', at: Date.now() }] });
    render(() => <NotificationsView />);
    fireEvent.click(screen.getByRole('button', { name: 'Let in' }));
    expect((await screen.findByRole('alert')).textContent).toBe('No one is called @bob.');
  });

  it('looks for posts only with a "#tag", and says when nothing was found', async () => {
    const { calls } = fakeRuntime({}, (c) => (c.name === 'frameSearchPosts' ? { posts: [], circles: [] } : { people: [{ username: 'tagger', displayName: '' }] }));
    setState('phase', 'ready');
    render(() => <SearchView query="#velt" />);
    await screen.findByText('Nothing found.');
    expect(calls.map((c) => c.name)).toEqual(['frameSearchPosts']);
    expect(screen.queryByText('People')).toBeNull();
  });
});
