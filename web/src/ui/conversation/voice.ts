// The voice message's player in numbers: its bars, how many playback has passed, its speeds.
import { WAVEFORM_LEVELS } from '../../media/rules';

/** Without recorded levels the bars stand at 60 of 255. */
const FLAT_LEVEL = 60;
const MIN_BAR_PERCENT = 12;
export const SPEEDS = [1, 1.5, 2] as const;

/** Bar heights in percent: each level out of 255, never below 12 %. */
export function barHeights(levels: Uint8Array | undefined): number[] {
  const source = levels?.length ? Array.from(levels) : new Array<number>(WAVEFORM_LEVELS).fill(FLAT_LEVEL);
  return source.map((level) => Math.max(MIN_BAR_PERCENT, (level / 255) * 100));
}

/** How many of the bars playback has passed at this position. */
export function playedBars(positionMs: number, durationMs: number, bars = WAVEFORM_LEVELS): number {
  if (!(durationMs > 0) || !(positionMs > 0)) return 0;
  return Math.min(bars, Math.floor((positionMs / durationMs) * bars));
}

export function nextSpeed(current: number): number {
  const at = SPEEDS.indexOf(current as (typeof SPEEDS)[number]);
  return SPEEDS[(at + 1) % SPEEDS.length]!;
}
