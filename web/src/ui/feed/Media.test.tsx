// A post's media tile against a scripted wire: sensitive media is only revealed by the first
// tap, and a fetch that fails says so and is tried again by the next tap.
import { afterEach, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { setRuntime } from '../../app/runtime';
import { setLanguage } from '../../i18n';
import { fakeRuntime, refusal } from '../../../tests/fake-runtime';
import { MediaTile } from './Media';

afterEach(() => {
  cleanup();
  setRuntime(null);
  vi.restoreAllMocks();
});

it('reveals sensitive media on the first tap, fetches on the next, and says when the fetch failed', async () => {
  setLanguage('en');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  const { calls } = fakeRuntime({}, (c) => {
    if (c.name === 'frameBlobGet') throw refusal('notFound');
  });
  const media = { blob: 'cd'.repeat(16), key: new Uint8Array(32), mime: 'image/webp', width: 3, height: 2, durationMs: 0, size: 2_500_000, preview: new Uint8Array(0) };
  render(() => <MediaTile media={media} sensitive />);
  const cover = screen.getByRole('button');
  expect(cover.textContent).toBe('18+ — tap to show');
  fireEvent.click(cover);
  expect(cover.textContent).toBe('Tap to load · 2.5 MB');
  expect(calls).toHaveLength(0);
  fireEvent.click(cover);
  await screen.findByText("Couldn't load. Tap to try again.");
  fireEvent.click(cover);
  await vi.waitFor(() => expect(calls.filter((c) => c.name === 'frameBlobGet')).toHaveLength(2));
});
