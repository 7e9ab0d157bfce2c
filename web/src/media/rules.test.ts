import { describe, expect, it } from 'vitest';
import {
  bareType, fitWithin, meterLevel, pickType, previewSize, VIDEO_TYPES, videoCovers, videoSize, videoTooLong, VOICE_TYPES, waveform,
} from './rules';

describe('sizes', () => {
  it.each([
    [3000, 4000, 1600, 1200, 1600],
    [800, 600, 1600, 800, 600],
    [4000, 3000, 1600, 1600, 1200],
    [1601, 1, 1600, 1600, 1],
    [400, 400, 1600, 400, 400],
  ])('a %ix%i photo fits %i px as %ix%i', (w, h, side, ew, eh) => {
    expect(fitWithin(w, h, side)).toEqual({ width: ew, height: eh });
  });

  it.each([
    [3000, 4000, 18, 24],
    [10, 10, 24, 24],
    [5000, 10, 24, 1],
  ])('the preview of %ix%i is %ix%i', (w, h, ew, eh) => {
    expect(previewSize(w, h, 24)).toEqual({ width: ew, height: eh });
  });

  it.each([
    [1920, 1080, 854, 480],
    [1080, 1920, 270, 480],
    [640, 360, 640, 360],
    [641, 361, 642, 362],
    [3, 1, 4, 2],
    [1, 1, 2, 2],
  ])('a %ix%i video is recorded at %ix%i', (w, h, ew, eh) => {
    expect(videoSize(w, h)).toEqual({ width: ew, height: eh });
  });

  it('refuses videos over 120.5 s or of unknown length', () => {
    expect([120.4, 120.5, 121, Infinity, NaN].map(videoTooLong)).toEqual([false, false, true, true, true]);
  });

  it('refuses a re-encode that is empty, unreadable or misses more than 0.3 s of the source', () => {
    const cases: [number, number, boolean][] = [
      [2, 2.1, true], [2, 1.75, true], [2, 1.69, false], [2, 0.39, false], [2, 0, false],
      [0.2, 0.05, true], [0.2, 0, false], [2, Infinity, false], [2, NaN, false],
    ];
    expect(cases.map(([source, output]) => videoCovers(source, output))).toEqual(cases.map((c) => c[2]));
  });
});

describe('types', () => {
  it('takes the first type the recorder supports, without parameters when stored', () => {
    expect(pickType(VIDEO_TYPES, (t) => t !== VIDEO_TYPES[0])).toBe('video/webm;codecs=vp8,opus');
    expect(pickType(VOICE_TYPES, (t) => t === 'audio/mp4')).toBe('audio/mp4');
    expect(pickType(VOICE_TYPES, () => false)).toBeNull();
    expect(bareType('video/webm;codecs=vp9,opus')).toBe('video/webm');
    expect(bareType('audio/mp4')).toBe('audio/mp4');
  });
});

describe('voice', () => {
  it('measures the level as the largest swing from the mid value over 90', () => {
    expect(meterLevel(Uint8Array.of(128, 128))).toBe(0);
    expect(meterLevel(Uint8Array.of(128, 173, 120))).toBeCloseTo(0.5);
    expect(meterLevel(Uint8Array.of(0, 255))).toBe(1);
  });

  it('draws 48 levels from the bins of the recording', () => {
    // 96 samples: two per bin; bin b holds ±b/47, so its RMS is b/47 and the peak is 1.
    const samples = Float32Array.from({ length: 96 + 5 }, (_, i) => (i >= 96 ? 9 : ((i % 2 ? -1 : 1) * Math.floor(i / 2)) / 47));
    const levels = waveform(samples);
    expect(levels).toHaveLength(48);
    expect(Array.from(levels)).toEqual(Array.from({ length: 48 }, (_, b) => Math.round(20 + (b / 47) * 235)));
    expect(levels[0]).toBe(20);
    expect(levels[47]).toBe(255);
  });

  it('keeps silence low, fills short recordings and falls back when decoding failed', () => {
    expect(Array.from(waveform(new Float32Array(4800)))).toEqual(new Array(48).fill(20));
    const short = waveform(Float32Array.of(0.5, 0.25));
    expect(Array.from(short.subarray(0, 3))).toEqual([255, Math.round(20 + 117.5), 20]);
    expect(Array.from(waveform(null))).toEqual(new Array(48).fill(40));
  });
});
