/** Wider than the phone layout (the breakpoint of the stylesheet). */
export function wideScreen(): boolean {
  return typeof window !== 'undefined' && window.innerWidth > 760;
}
