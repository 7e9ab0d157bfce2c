// The texts the chat screens derive from a chat or a message: display titles, summaries, the
// list's last line and times, sizes and durations.
import { formatDate, translate } from '../../i18n';
import type { Chat, Message } from '../../app/types';

const SIX_DAYS_MS = 518400000;

export function displayTitle(chat: Chat): string {
  return chat.group ? chat.title : '@' + chat.title;
}

export function summary(m: Message): string {
  if (m.text) return m.text;
  const a = m.attachment;
  if (!a) return '';
  if (a.kind === 'photo') return translate('photo');
  if (a.kind === 'video') return translate('video');
  if (a.kind === 'voice') return translate('voiceMessage');
  return a.name || translate('file');
}

export function lastLine(chat: Chat): string {
  const last = chat.messages[chat.messages.length - 1];
  if (!last) return translate('chatCreated');
  if (last.notice) return translate(last.notice.key, last.notice.vars);
  const who = last.mine ? translate('you') : chat.group ? last.from + ': ' : '';
  return who + summary(last);
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function listTime(at: number, now = Date.now()): string {
  if (sameDay(new Date(at), new Date(now))) return bubbleTime(at);
  if (now - at < SIX_DAYS_MS) return formatDate(at, { weekday: 'short' });
  return formatDate(at, { day: 'numeric', month: 'short' });
}

export function bubbleTime(at: number): string {
  // hourCycle, not hour12: false, which English formats as 24:15 just after midnight.
  return formatDate(at, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
}

export function sizeText(bytes: number): string {
  if (bytes < 1048576) return Math.max(1, Math.round(bytes / 1024)) + ' KB';
  return (bytes / 1048576).toFixed(1) + ' MB';
}

export function durationText(ms: number): string {
  const s = Math.round(ms / 1000);
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}
