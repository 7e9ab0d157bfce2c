// The profile editor's picked pictures are shown from object URLs: each is let go once it is
// no longer on screen, and the one on screen stays valid.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@solidjs/testing-library';
import { setLanguage } from '../../i18n';
import { initialState, setState } from '../../app/state';
import { initialFeed, setFeed } from '../../app/social/state';
import type { PreparedMedia } from '../../media/prepare';

let made = 0;
let gate: Promise<void> = Promise.resolve();
vi.mock('../../media/prepare', () => ({
  preparePhoto: async (): Promise<PreparedMedia> => {
    const local = `blob:pic-${++made}`;
    await gate;
    return { bytes: new Uint8Array(1), mime: 'image/webp', width: 1, height: 1, durationMs: 0, preview: new Uint8Array(0), local };
  },
}));
const { EditProfileDialog } = await import('./EditProfileDialog');

const revoked: string[] = [];
beforeEach(() => {
  setLanguage('en');
  setState(initialState());
  setState({ phase: 'ready', me: 'alice' });
  setFeed(initialFeed());
  made = 0;
  gate = Promise.resolve();
  revoked.length = 0;
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const choose = (label: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { files: [new File([new Uint8Array(1)], 'p.png', { type: 'image/png' })] } });
const shown = () => [...document.querySelectorAll('img')].map((i) => i.getAttribute('src'));

describe('profile editor pictures', () => {
  it('releases a replaced picture at once and the shown ones when the dialog closes', async () => {
    const { unmount } = render(() => <EditProfileDialog onClose={() => undefined} />);
    choose('Change photo');
    await waitFor(() => expect(shown()).toContain('blob:pic-1'));
    choose('Change banner');
    await waitFor(() => expect(shown()).toContain('blob:pic-2'));
    choose('Change photo');
    await waitFor(() => expect(shown()).toContain('blob:pic-3'));
    expect(revoked).toEqual(['blob:pic-1']);
    expect(shown().sort()).toEqual(['blob:pic-2', 'blob:pic-3']);
    unmount();
    expect(revoked.sort()).toEqual(['blob:pic-1', 'blob:pic-2', 'blob:pic-3']);
  });

  it('releases a picture that finishes preparing after the dialog closed', async () => {
    let ready = () => undefined as void;
    gate = new Promise((r) => (ready = r));
    const { unmount } = render(() => <EditProfileDialog onClose={() => undefined} />);
    choose('Change banner');
    await waitFor(() => expect(made).toBe(1));
    unmount();
    ready();
    await waitFor(() => expect(revoked).toEqual(['blob:pic-1']));
  });
});
