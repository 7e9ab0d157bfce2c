// Which tip the chat list shows, and that closing one keeps it away for good.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { initialState, setState } from '../../app/state';
import { chooseTip, type TipContext, type TipName } from '../../app/tips';
import { setLanguage } from '../../i18n';
import { Tip } from './Tip';

beforeEach(() => {
  localStorage.clear();
  setState(initialState());
  setLanguage('en');
});
afterEach(cleanup);

describe('tips', () => {
  const base: TipContext = { standalone: false, push: false, installAvailable: false, ios: false };
  it.each<[string, Partial<TipContext>, TipName[], TipName | null]>([
    ['installed, push off', { standalone: true, installAvailable: true, ios: true }, [], 'push'],
    ['installed, push on', { standalone: true, push: true, installAvailable: true }, [], null],
    ['installed, push tip dismissed', { standalone: true, installAvailable: true }, ['push'], null],
    ['browser with an install prompt', { installAvailable: true, ios: true }, [], 'install'],
    ['install dismissed on an iPhone', { installAvailable: true, ios: true }, ['install'], 'ios'],
    ['iPhone', { ios: true }, [], 'ios'],
    ['iPhone, dismissed', { ios: true }, ['ios'], null],
    ['browser without a prompt', {}, [], null],
  ])('%s', (_, context, dismissed, tip) => {
    expect(chooseTip({ ...base, ...context }, (n) => dismissed.includes(n))).toBe(tip);
  });

  it('closing the install tip stores the dismissal, also for the next start', () => {
    setState('installAvailable', true);
    render(() => <Tip />);
    expect(screen.getByText('Install Velt')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Install' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByText('Install Velt')).toBeNull();
    expect(localStorage.getItem('velt:tip:install')).toBe('1');
    cleanup();
    render(() => <Tip />);
    expect(screen.queryByText('Install Velt')).toBeNull();
  });
});
