// The one open message menu of the page, and the reactions it offers.
import { createSignal } from 'solid-js';

export const QUICK_REACTIONS = ['👍', '❤️', '😂', '😮', '😢', '🔥'];
export const MORE_REACTIONS = (
  '😀 😁 😅 🤣 😊 😇 🙂 😉 😍 🥰 😘 😋 😜 🤪 🤗 🤔 🤫 🤨 😐 😏 😒 🙄 😬 😴 😷 🤒 🤯 🥳 😎 🤓 🧐 😕 🥺 😭 😤 😡 🤬 😱 😳 🥶 ' +
  '🥵 💀 👻 👽 🤖 💩 😺 🙈 👏 🙌 🙏 🤝 💪 👌 ✌️ 🤞 👀 🧠 💯 ✅ ❌ ⭐ ✨ 🎉 🎂 🍕 ☕ 🍺 🚀 🛰️ 🌙 ☀️ 🌈 ⚡ 💥 💡 🔒 🎵 📷 💬'
).split(' ');

export const LONG_PRESS_MS = 450;

export const [openMenu, setOpenMenu] = createSignal<string | null>(null);
