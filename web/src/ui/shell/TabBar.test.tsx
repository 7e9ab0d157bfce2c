import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { initialState, setState, state } from '../../app/state';
import { setLanguage } from '../../i18n';
import { TabBar } from './TabBar';
import { showView, type View } from './views';

beforeEach(() => {
  setLanguage('en');
  setState(initialState());
  setState({ me: 'ann', phase: 'ready' });
  showView({ name: 'feed' });
});
afterEach(cleanup);

const current = () => screen.getAllByRole('button').filter((b) => b.getAttribute('aria-current') === 'page').map((b) => b.textContent);

describe('the phone tab bar', () => {
  it.each<[View, string[], boolean]>([
    [{ name: 'feed' }, ['Feed'], false],
    [{ name: 'search', query: 'x' }, ['Search'], false],
    [{ name: 'notifications' }, ['Notifications'], false],
    [{ name: 'chats' }, ['Chats'], false],
    [{ name: 'profile', username: 'ann' }, ['Profile'], false],
    // Another person's profile, a post and moderation are none of the tabs: no marker.
    [{ name: 'profile', username: 'ben' }, [], true],
    [{ name: 'post', id: 'ab'.repeat(32) }, [], true],
    [{ name: 'moderation' }, [], true],
  ])('marks the tab of %o', (view, marked, hidden) => {
    render(() => <TabBar />);
    showView(view);
    expect(current()).toEqual(marked);
    expect(document.querySelector('.tab-marker')!.classList.contains('hidden')).toBe(hidden);
  });

  it('slides the marker under the chosen tab, shows the unread total, and Chats again closes the open chat', () => {
    setState({ order: ['c1'], chats: { c1: { id: 'c1', title: 'ben', messages: [], unread: 3 } as never }, active: 'c1' });
    render(() => <TabBar />);
    fireEvent.click(screen.getByRole('button', { name: /^Chats/ }));
    expect(current()).toEqual(['Chats3']);
    expect((document.querySelector('.tab-marker') as HTMLElement).style.transform).toBe('translateX(300%)');
    expect(state.active).toBe('c1');
    fireEvent.click(screen.getByRole('button', { name: /^Chats/ }));
    expect(state.active).toBe(null);
    fireEvent.click(screen.getByRole('button', { name: 'Profile' }));
    expect(current()).toEqual(['Profile']);
  });
});
