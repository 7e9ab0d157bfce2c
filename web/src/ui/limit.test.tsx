// Length limits of the dialogs' text fields, counted in code points as the core counts them.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import type { JSX } from 'solid-js';
import { setLanguage } from '../i18n';
import { initialState, setState } from '../app/state';
import { NewGroupDialog } from './dialogs/NewGroupDialog';
import { EditProfileDialog } from './social/EditProfileDialog';

const smile = '😀';

beforeEach(() => {
  setLanguage('en');
  setState({ ...initialState(), phase: 'ready', me: 'anna' });
});
afterEach(cleanup);

describe('text limits of the dialogs', () => {
  it.each([
    ['the group name', () => <NewGroupDialog onClose={() => undefined} />, 'Group name', 64],
    ['the display name', () => <EditProfileDialog onClose={() => undefined} />, 'Display name', 50],
    ['the bio', () => <EditProfileDialog onClose={() => undefined} />, 'About you', 160],
  ] as [string, () => JSX.Element, string, number][])('%s takes as many emoji as characters and cuts a longer paste at one', (_, view, name, max) => {
    render(view);
    const field = screen.getByRole('textbox', { name }) as HTMLInputElement;
    expect(field.maxLength).toBe(-1);
    fireEvent.input(field, { target: { value: smile.repeat(max) } });
    expect(field.value).toBe(smile.repeat(max));
    fireEvent.input(field, { target: { value: smile.repeat(max) + smile + 'abc' } });
    expect(field.value).toBe(smile.repeat(max));
  });
});
