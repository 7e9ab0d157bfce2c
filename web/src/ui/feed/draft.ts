// The feed composer's attachments: which picked files are taken (up to 4 photos, or 1 video on
// its own), their preparation with progress, and the upload of each in turn before posting.
import { createStore, produce } from 'solid-js/store';
import type { MessageKey, Vars } from '../../i18n';
import type { MediaSpec } from '../../core/types';
import type { PreparedMedia } from '../../media/prepare';
import { PrepareError } from '../../media/rules';
import { mediaBlobs } from '../../app/attachments';

export const MAX_PHOTOS = 4;

export interface Picked {
  kind: 'photo' | 'video';
  prepared: PreparedMedia;
}

export type PickStep = { take: 'video'; file: File } | { take: 'photo'; file: File } | { take: 'refuse' };

/**
 * What happens to a pick: the first video replaces the selection when no photo is attached
 * (a video beside photos is refused) and ends the pick; images are taken while fewer than 4 are
 * attached; everything else is skipped.
 */
export function planPick(attached: readonly Picked['kind'][], files: readonly File[]): PickStep[] {
  const steps: PickStep[] = [];
  const hasVideo = attached.includes('video');
  let photos = hasVideo ? 0 : attached.length;
  for (const file of files) {
    if (file.type.startsWith('video/')) {
      if (photos > 0) steps.push({ take: 'refuse' });
      else steps.push({ take: 'video', file });
      break;
    }
    if (file.type.startsWith('image/') && !hasVideo && photos < MAX_PHOTOS) {
      steps.push({ take: 'photo', file });
      photos++;
    }
  }
  return steps;
}

export interface Preparers {
  photo: (file: File) => Promise<PreparedMedia>;
  video: (file: File, progress: (fraction: number) => void) => Promise<PreparedMedia>;
}

async function browserPreparers(): Promise<Preparers> {
  const m = await import('../../media/prepare');
  return { photo: (f) => m.preparePhoto(f), video: (f, p) => m.prepareVideo(f, p) };
}

let preparers: Preparers | null = null;

/** Tests replace the browser's preparation. */
export function setPreparers(p: Preparers | null): void {
  preparers = p;
}

export interface Status {
  key: MessageKey;
  vars?: Vars;
  error?: boolean;
}

/** A composer's attachments and status line. */
export function createDraft() {
  const [d, setD] = createStore<{ items: Picked[]; status: Status | null; busy: boolean }>({ items: [], status: null, busy: false });

  const failure = (error: unknown): Status => {
    const kind = error instanceof PrepareError ? error.kind : '';
    if (kind === 'tooLong') return { key: 'videoTooLong', error: true };
    if (kind === 'tooBig') return { key: 'videoTooBig', error: true };
    return { key: 'mediaUnsupported', error: true };
  };

  async function pick(files: readonly File[]): Promise<void> {
    const p = preparers ?? (await browserPreparers());
    setD({ busy: true, status: null });
    try {
      for (const step of planPick(d.items.map((i) => i.kind), files)) {
        if (step.take === 'refuse') throw new PrepareError('unsupported');
        if (step.take === 'video') {
          setD('status', { key: 'compressingVideo', vars: { pct: 0 } });
          const prepared = await p.video(step.file, (f) => setD('status', { key: 'compressingVideo', vars: { pct: Math.round(f * 100) } }));
          release();
          setD('items', [{ kind: 'video', prepared }]);
        } else {
          setD('status', { key: 'preparingPhoto' });
          const prepared = await p.photo(step.file);
          setD('items', (items) => [...items, { kind: 'photo', prepared }]);
        }
      }
      setD('status', null);
    } catch (error) {
      setD('status', failure(error));
    } finally {
      setD('busy', false);
    }
  }

  function remove(index: number): void {
    const item = d.items[index];
    if (item) URL.revokeObjectURL(item.prepared.local);
    setD(produce((s) => void s.items.splice(index, 1)));
  }

  function release(): void {
    for (const i of d.items) URL.revokeObjectURL(i.prepared.local);
    setD('items', []);
  }

  /** Uploads every attachment in turn (feed media are kept without a time limit). */
  async function upload(): Promise<MediaSpec[]> {
    const out: MediaSpec[] = [];
    for (let n = 0; n < d.items.length; n++) {
      setD('status', { key: 'uploading', vars: { n: n + 1, pct: 0 } });
      out.push(
        await mediaBlobs().upload(d.items[n].prepared, {
          onProgress: (done, total) => setD('status', { key: 'uploading', vars: { n: n + 1, pct: total ? Math.round((100 * done) / total) : 0 } }),
        }),
      );
    }
    return out;
  }

  return { d, setD, pick, remove, release, upload };
}

export type DraftStore = ReturnType<typeof createDraft>;
