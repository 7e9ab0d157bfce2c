import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@solidjs/testing-library';
import { initialState, setState } from '../../app/state';
import { setLanguage } from '../../i18n';
import { GroupInfoDialog } from './GroupInfoDialog';
import type { Chat } from '../../app/types';

const group: Chat = {
  id: 'g',
  title: 'Hikers',
  fingerprints: [],
  messages: [],
  unread: 0,
  request: false,
  members: ['alice', 'bob'],
  group: { owner: 'alice' },
};

beforeEach(() => {
  setLanguage('en');
  setState(initialState());
  setState({ me: 'alice', phase: 'ready', chats: { g: group }, order: ['g'], active: 'g' });
});
afterEach(cleanup);

describe('group info', () => {
  it('keeps the focus in the dialog through the leave confirmation', () => {
    render(() => <GroupInfoDialog chat={group} onClose={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Leave group' }));
    const confirm = screen.getByRole('group', { name: 'Leave group' });
    expect(document.activeElement).toBe(within(confirm).getByRole('button', { name: 'Cancel' }));
    fireEvent.click(document.activeElement as Element);
    expect(screen.queryByRole('group', { name: 'Leave group' })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Leave group' }));
  });
});
