/** "Chrome on Linux", "Edge on Windows": the browser, then the system when one is recognised. */
export function deviceLabel(userAgent: string = globalThis.navigator?.userAgent ?? ''): string {
  const browsers: [RegExp, string][] = [
    [/Edg/, 'Edge'],
    [/Firefox/, 'Firefox'],
    [/Chrome|Chromium/, 'Chrome'],
    [/Safari/, 'Safari'],
  ];
  const systems: [RegExp, string][] = [
    [/Android/, 'Android'],
    [/iPhone|iPad|iPod|iOS/, 'iOS'],
    [/Windows/, 'Windows'],
    [/Mac OS|Macintosh/, 'macOS'],
    [/Linux/, 'Linux'],
  ];
  const browser = browsers.find(([re]) => re.test(userAgent))?.[1] ?? 'Browser';
  const system = systems.find(([re]) => re.test(userAgent))?.[1];
  return system ? `${browser} on ${system}` : browser;
}

/** Trimmed, lower-cased, one leading "@" removed. */
export function normaliseName(input: string): string {
  const name = input.trim().toLowerCase();
  return name.startsWith('@') ? name.slice(1) : name;
}
