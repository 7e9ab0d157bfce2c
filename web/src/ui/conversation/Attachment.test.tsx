// Attachments in a bubble against a scripted transfer: which photos load by themselves, the
// progress and cancel while fetching, the failure and the retry, and the voice player's bars.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { AttachmentView } from './Attachment';
import { setMediaFetch } from './media';
import { barHeights, nextSpeed, playedBars } from './voice';
import { uploadStatus } from './UploadBubble';
import { setLanguage } from '../../i18n';
import type { DownloadOptions } from '../../net/blobs';
import type { Attachment } from '../../app/types';

interface Call {
  blob: string;
  options: DownloadOptions;
  resolve: (url: string) => void;
  reject: (e: Error) => void;
}
let calls: Call[] = [];

const photo = (size: number): Attachment => ({
  kind: 'photo', blob: 'ab'.repeat(16), key: new Uint8Array(32), mime: 'image/webp', name: '', size, width: 4, height: 3,
});
const tick = () => new Promise((ok) => setTimeout(ok, 0));

beforeEach(() => {
  setLanguage('en');
  calls = [];
  setMediaFetch((a, options) => new Promise((resolve, reject) => calls.push({ blob: a.blob, options, resolve, reject })));
});
afterEach(() => {
  cleanup();
  setMediaFetch(null);
});

describe('attachment views', () => {
  it.each([
    [3145728, 1],
    [3145729, 0],
  ])('a photo of %i bytes starts %i fetches by itself', (size, fetches) => {
    render(() => <AttachmentView a={photo(size)} />);
    expect(calls).toHaveLength(fetches);
    if (!fetches) expect(screen.getByRole('button').textContent).toBe('Tap to load · 3.0 MB');
  });

  it('shows the progress while fetching, stops on cancel, and tries again after a failure', async () => {
    render(() => <AttachmentView a={photo(4_000_000)} />);
    fireEvent.click(screen.getByRole('button', { name: /^Photo, Tap to load/ }));
    calls[0]!.options.onProgress!(1, 4);
    await tick();
    expect(screen.getByText('Loading… 25%')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(calls[0]!.options.signal!.aborted).toBe(true);
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: /^Photo, Tap to load/ }));
    calls[1]!.reject(new Error('notFound'));
    await tick();
    fireEvent.click(screen.getByRole('button', { name: "Photo, Couldn't load. Tap to try again." }));
    calls[2]!.resolve('blob:photo');
    await tick();
    expect(screen.getByRole('img', { name: 'Photo' }).getAttribute('src')).toBe('blob:photo');
    expect(calls).toHaveLength(3);
  });

  it('stops waiting for a download when the bubble goes away', () => {
    const { unmount } = render(() => <AttachmentView a={photo(10)} />);
    unmount();
    expect(calls[0]!.options.signal!.aborted).toBe(true);
  });

  it('fetches a file only when chosen and saves it under its name', async () => {
    const saved: string[] = [];
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
      saved.push(`${this.download} ${this.href}`);
    };
    try {
      render(() => <AttachmentView a={{ ...photo(2048), kind: 'file', name: 'notes.pdf', mime: 'application/pdf' }} />);
      expect(calls).toHaveLength(0);
      fireEvent.click(screen.getByRole('button', { name: 'notes.pdf, 2 KB' }));
      calls[0]!.options.onProgress!(1, 2);
      await tick();
      expect(screen.getByRole('button', { name: 'notes.pdf, 50%' })).toBeTruthy();
      calls[0]!.resolve('blob:notes');
      await tick();
      expect(saved).toEqual(['notes.pdf blob:notes']);
    } finally {
      HTMLAnchorElement.prototype.click = click;
    }
  });

  it('draws a voice message as 48 bars of its levels, 60 each without them', () => {
    const levels = Uint8Array.from({ length: 48 }, (_, i) => (i === 0 ? 0 : i === 1 ? 255 : 102));
    const { container } = render(() => <AttachmentView a={{ ...photo(900), kind: 'voice', mime: 'audio/webm', durationMs: 4200, waveform: levels }} />);
    const bars = [...container.querySelectorAll<HTMLElement>('.waveform .bar')].map((b) => b.style.height);
    expect(bars).toHaveLength(48);
    expect(bars.slice(0, 3)).toEqual(['12%', '100%', '40%']);
    expect(container.querySelector('.voice-time')!.textContent).toBe('0:04');
    expect(barHeights(undefined)).toEqual(new Array(48).fill((60 / 255) * 100));
  });

  it('marks the bars playback has passed over all of a waveform, also one of more than 48 levels', async () => {
    const players: HTMLAudioElement[] = [];
    const Real = window.Audio;
    window.Audio = function (src?: string) {
      const el = new Real(src);
      el.play = async () => void el.dispatchEvent(new Event('play'));
      players.push(el);
      return el;
    } as unknown as typeof Audio;
    try {
      const levels = new Uint8Array(96).fill(200);
      const { container } = render(() => <AttachmentView a={{ ...photo(900), kind: 'voice', mime: 'audio/webm', durationMs: 4000, waveform: levels }} />);
      fireEvent.click(screen.getByRole('button', { name: 'Voice message: Play' }));
      calls[0]!.resolve('blob:voice');
      await tick();
      Object.defineProperty(players[0]!, 'currentTime', { value: 2, configurable: true });
      players[0]!.dispatchEvent(new Event('timeupdate'));
      expect(container.querySelectorAll('.waveform .bar')).toHaveLength(96);
      expect(container.querySelectorAll('.waveform .bar.played')).toHaveLength(48);
      expect(container.querySelector('.voice-time')!.textContent).toBe('0:02');
    } finally {
      window.Audio = Real;
    }
  });

  it.each([
    [0, 4000, 0],
    [2000, 4000, 24],
    [4000, 4000, 48],
    [5000, 4000, 48],
    [100, 0, 0],
  ])('playback at %i ms of %i ms has passed %i bars', (at, of, bars) => {
    expect(playedBars(at, of)).toBe(bars);
  });

  it('cycles the speed ×1, ×1.5, ×2', () => {
    expect([1, 1.5, 2].map(nextSpeed)).toEqual([1.5, 2, 1]);
  });

  it.each([
    [{ phase: 'preparing', done: 0, total: 0 }, 1, 1, 'Preparing…'],
    [{ phase: 'uploading', done: 0, total: 0 }, 1, 1, 'Sending 0%'],
    [{ phase: 'uploading', done: 2, total: 3 }, 1, 1, 'Sending 66%'],
    [{ phase: 'uploading', done: 3, total: 3 }, 2, 3, 'Sending 2/3 100%'],
    [{ phase: 'failed', done: 1, total: 3, error: 'fileTooBig' }, 1, 1, 'Files can be up to 50 MB.'],
    [{ phase: 'failed', done: 1, total: 3 }, 1, 2, "That didn't send. Try again."],
  ] as const)('an upload %o as file %i of %i reads %s', (u, n, count, text) => {
    expect(uploadStatus(u, n, count)).toBe(text);
  });
});
