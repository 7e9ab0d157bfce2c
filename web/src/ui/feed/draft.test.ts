import { describe, expect, it } from 'vitest';
import { planPick } from './draft';

const file = (type: string, name = type) => new File([new Uint8Array(1)], name, { type });
const photo = file('image/jpeg');
const gif = file('image/gif');
const video = file('video/mp4');
const doc = file('application/pdf');

describe('what a pick attaches', () => {
  it.each<[string, ('photo' | 'video')[], File[], string[]]>([
    ['photos up to four', [], [photo, photo, photo, photo, photo], ['photo', 'photo', 'photo', 'photo']],
    ['photos up to four with two attached', ['photo', 'photo'], [photo, gif, photo], ['photo', 'photo']],
    ['non-images are skipped', [], [doc, photo], ['photo']],
    ['a video alone, and the rest of the pick ignored', [], [video, photo, video], ['video']],
    ['a video after photos of the same pick is refused', [], [photo, video], ['photo', 'refuse']],
    ['a video beside attached photos is refused', ['photo'], [video], ['refuse']],
    ['a video replaces an attached video', ['video'], [video], ['video']],
    ['no photos beside a video', ['video'], [photo], []],
  ])('%s', (_name, attached, files, steps) => {
    expect(planPick(attached, files).map((s) => s.take)).toEqual(steps);
  });
});
