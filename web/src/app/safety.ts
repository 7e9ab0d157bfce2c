// The safety number of a chat for the views; empty when the core cannot compute it.
import { client } from './runtime';

export function safetyNumber(chatId: string): string {
  try {
    return (client() as unknown as { safetyNumber(id: string): string }).safetyNumber(chatId);
  } catch {
    return '';
  }
}
