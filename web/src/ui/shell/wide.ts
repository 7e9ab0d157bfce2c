/** Wider than the phone layout (the breakpoint of the stylesheet). */
export function wideScreen(): boolean {
  return typeof window !== 'undefined' && window.innerWidth > 760;
}

/** Smooth scrolling, unless the user asked for reduced motion. */
export function smoothScroll(): ScrollBehavior {
  return typeof window !== 'undefined' && window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ? 'auto' : 'smooth';
}
