// The two tab lists outside the dialogs are named, so a screen reader says what they switch.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, render, screen, within } from '@solidjs/testing-library';
import type { JSX } from 'solid-js';
import { initialState, setState } from '../app/state';
import { setLanguage } from '../i18n';
import { EmailStep } from './onboarding/EmailStep';
import { FeedView } from './feed/FeedView';

beforeEach(() => {
  setState(initialState());
  setLanguage('en');
});
afterEach(cleanup);

describe('tab lists', () => {
  const cases: [string, () => JSX.Element, string, string[]][] = [
    ['sign-up or sign-in', () => <EmailStep />, 'New or existing account', ['Create account', 'Sign in']],
    ['the feed', () => <FeedView />, 'Feed', ['For you', 'Following']],
  ];
  it.each(cases)('%s has a name of its own', (_, view, name, tabs) => {
    render(view);
    const list = screen.getByRole('tablist', { name });
    expect(within(list).getAllByRole('tab').map((t) => t.textContent)).toEqual(tabs);
  });
});
