// Pictures drawn in the page for the feed scenarios: a gradient with a sun, as PNG bytes.
import type { Page } from "playwright-core";

export async function drawnPhoto(page: Page, hue = 150, width = 1200, height = 800): Promise<Buffer> {
  const url = await page.evaluate(([h, w, ht]) => {
    const c = document.createElement("canvas");
    c.width = w!;
    c.height = ht!;
    const g = c.getContext("2d")!;
    const grad = g.createLinearGradient(0, 0, w!, ht!);
    grad.addColorStop(0, `hsl(${h} 70% 55%)`);
    grad.addColorStop(1, `hsl(${h! + 60} 70% 35%)`);
    g.fillStyle = grad;
    g.fillRect(0, 0, w!, ht!);
    g.fillStyle = "#fff8";
    g.beginPath();
    g.arc(w! * 0.68, ht! * 0.38, ht! / 5, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL("image/png");
  }, [hue, width, height]);
  return Buffer.from(url.split(",")[1]!, "base64");
}
