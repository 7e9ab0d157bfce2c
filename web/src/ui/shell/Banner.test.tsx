// The "Connecting…" banner: shown once the status has been other than online for 1.5 s in a
// row, however it moves between connecting and offline meanwhile; gone once online.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@solidjs/testing-library';
import { initialState, setState } from '../../app/state';
import { setLanguage } from '../../i18n';
import { Banner } from './Banner';

beforeEach(() => {
  vi.useFakeTimers();
  setLanguage('en');
  setState(initialState());
  setState({ status: 'online' });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('connecting banner', () => {
  const shown = () => screen.queryByText('Connecting…') !== null;
  it('shows after 1.5 s away from online, counting from leaving it, and goes once online', () => {
    render(() => <Banner />);
    setState('status', 'connecting');
    vi.advanceTimersByTime(1000);
    setState('status', 'offline');
    vi.advanceTimersByTime(499);
    expect(shown()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(shown()).toBe(true);
    setState('status', 'online');
    expect(shown()).toBe(false);
    // Back online within 1.5 s: nothing shows.
    setState('status', 'connecting');
    vi.advanceTimersByTime(1400);
    setState('status', 'online');
    vi.advanceTimersByTime(1000);
    expect(shown()).toBe(false);
  });
});
