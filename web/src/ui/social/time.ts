// The short relative times of posts, notices and reports: "now", minutes, hours and days,
// and the local date from a week on.
import { formatDate, translate } from '../../i18n';

export function relativeTime(at: number, now = Date.now()): string {
  const s = Math.max(0, (now - at) / 1000);
  if (s < 60) return translate('now');
  if (s < 3600) return Math.floor(s / 60) + translate('minuteShort');
  if (s < 86400) return Math.floor(s / 3600) + translate('hourShort');
  if (s < 604800) return Math.floor(s / 86400) + translate('dayShort');
  return formatDate(at, { day: 'numeric', month: 'short', year: 'numeric' });
}
