// System notifications for new messages while the page is hidden or unfocused: through the
// desktop host when it is there, else the browser's Notification API once permitted.
import { pageHidden } from './chats';

interface HostNotification {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<string>;
  sendNotification(options: { title: string; body: string }): Promise<void>;
}

function host(): HostNotification | undefined {
  return (globalThis as { veltHost?: { notification?: HostNotification } }).veltHost?.notification;
}

export function notify(sender: string): void {
  if (!pageHidden()) return;
  const title = 'Velt';
  const body = '@' + sender;
  const h = host();
  if (h) {
    h.isPermissionGranted()
      .then(async (granted) => granted || (await h.requestPermission()) === 'granted')
      .then((granted) => (granted ? h.sendNotification({ title, body }) : undefined))
      .catch(() => undefined);
    return;
  }
  try {
    const N = (globalThis as { Notification?: typeof Notification }).Notification;
    if (N && N.permission === 'granted') new N(title, { body, tag: 'velt-message' });
  } catch {
    // notifications are a courtesy
  }
}
