// Steps the social scenarios share: the administrator's fingerprint from the directory, the
// shell's navigation entries, and posting from the feed's composer.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { loadCore } from "../src/core";
import type { RunningServer } from "./harness";
import { nodeConnection } from "./node-peer";

/** An account's fingerprint as the directory lists it (its root key in hexadecimal). */
export async function fingerprintOf(server: RunningServer, username: string): Promise<string> {
  const core = await loadCore(new Uint8Array(readFileSync(resolve(import.meta.dirname, "../src/core/velt_wasm_bg.wasm"))));
  const anon = nodeConnection(core, server, null);
  try {
    const frames = core as unknown as Record<string, (...a: unknown[]) => Uint8Array>;
    const reply = await anon.request((id) => frames.frameLookup!(id, username));
    return Buffer.from((reply.account as { rootKey: Uint8Array }).rootKey).toString("hex");
  } finally {
    anon.close();
  }
}

// The shell's entries in both languages, for the screenshots taken in Russian too.
const ENTRIES: Record<string, string> = {
  Feed: "Лента",
  Search: "Поиск",
  Notifications: "Уведомления",
  Profile: "Профиль",
  Moderation: "Модерация",
  Chats: "Чаты",
};

/** Follows a rail (or tab bar) entry by its English name, in either language (with its badge, if any). */
export async function go(page: Page, entry: string): Promise<void> {
  const name = new RegExp(`^(${entry}|${ENTRIES[entry] ?? entry})( \\d+)?$`);
  await page.getByRole("navigation").getByRole("button", { name }).first().click();
}

export async function publish(page: Page, text: string): Promise<void> {
  await go(page, "Feed");
  await page.getByRole("textbox", { name: "What's new?" }).fill(text);
  await page.getByRole("button", { name: "Post", exact: true }).click();
}

/** What the page does when it becomes visible again: read the feed now, not at the next 12 s turn. */
export async function syncNow(page: Page): Promise<void> {
  await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
}
