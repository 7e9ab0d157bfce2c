// The composer against a scripted wire: the 280 code-point limit, posting a public post and a
// reply (no audience choice, the public post's choice named as a group), and the texts of a
// refused post.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@solidjs/testing-library';
import { initialState, setState } from '../../app/state';
import { setRuntime } from '../../app/runtime';
import { resetFeed } from '../../app/social/sync';
import { setLanguage } from '../../i18n';
import { fakeRuntime, refusal } from '../../../tests/fake-runtime';
import type { PostSpec } from '../../core/types';
import { Composer } from './Composer';

const signed: PostSpec[] = [];
let refuse: string | null = null;

beforeEach(() => {
  setLanguage('en');
  setState({ ...initialState(), phase: 'ready', me: 'anna' });
  resetFeed();
  signed.length = 0;
  refuse = null;
  fakeRuntime(
    { signPost: (spec: PostSpec) => (signed.push(spec), { id: 'ab'.repeat(32), signed: new Uint8Array([1]) }) },
    (call) => {
      if (call.name === 'framePublish' && refuse) throw refusal(refuse);
      if (call.name === 'frameFeedHead') return { kind: 'head', head: 0 };
      if (call.name === 'frameFirehose') return { kind: 'feed', events: [], head: 0 };
    },
  );
});
afterEach(() => {
  cleanup();
  resetFeed();
  setRuntime(null);
});

const box = () => screen.getByRole('textbox', { name: "What's new?" }) as HTMLTextAreaElement;
const postButton = () => screen.getByRole('button', { name: 'Post' }) as HTMLButtonElement;
const type = (text: string) => fireEvent.input(box(), { target: { value: text } });

describe('the composer', () => {
  it('allows 280 code points, not 281, and nothing blank', () => {
    render(() => <Composer />);
    expect(postButton().disabled).toBe(true);
    type('   ');
    expect(postButton().disabled).toBe(true);
    type('🙂'.repeat(280));
    expect(postButton().disabled).toBe(false);
    expect(screen.getByText('0').classList.contains('near')).toBe(true);
    type('a'.repeat(281));
    expect(postButton().disabled).toBe(true);
    expect(screen.getByText('-1').classList.contains('over')).toBe(true);
  });

  it('posts the text, clears it, and sends a reply without an audience', async () => {
    render(() => <Composer />);
    const audience = screen.getByRole('group', { name: 'Who can read it' });
    expect(within(audience).getAllByRole('button').map((b) => [b.textContent, b.getAttribute('aria-pressed')])).toEqual([['Everyone', 'true'], ['Circle', 'false']]);
    setLanguage('ru');
    expect(screen.getByRole('group', { name: 'Кто сможет прочитать' })).toBe(audience);
    setLanguage('en');
    type('hello');
    fireEvent.click(postButton());
    await waitFor(() => expect(box().value).toBe(''));
    expect(signed).toMatchObject([{ text: 'hello', sensitive: false, media: [] }]);
    cleanup();
    render(() => <Composer replyTo={'cd'.repeat(32)} placeholder="Reply to anna…" />);
    expect(screen.queryByRole('group', { name: 'Who can read it' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Circle' })).toBeNull();
    fireEvent.input(screen.getByRole('textbox', { name: 'Reply to anna…' }), { target: { value: 'yes' } });
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Reply to anna…' }), { key: 'Enter', ctrlKey: true });
    await waitFor(() => expect(signed).toHaveLength(2));
    expect(signed[1]).toMatchObject({ text: 'yes', replyTo: 'cd'.repeat(32) });
  });

  it.each([['banned', 'This account can no longer post publicly.'], ['rateLimited', "Couldn't post. Try again."]])(
    'a %s refusal keeps the text and says so', async (kind, text) => {
      refuse = kind;
      render(() => <Composer />);
      type('hello');
      fireEvent.click(postButton());
      await screen.findByText(text);
      expect(box().value).toBe('hello');
    },
  );
});
