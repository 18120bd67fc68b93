// The page check in a real browser: the system's headless Chromium, driven through
// puppeteer-core, opens the pages the writers wrote into DIR (GUESS.HTML and P.HTML, made by
// writers_pages) with JavaScript off, follows links as a reader would, goes Back, takes
// screenshots in the light and the dark theme and prints to PDF.
//
// usage: node check_page.mjs DIR BROWSER
// Exit status 0 when every check held, 1 otherwise; each check is one line on standard output.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [dir, browserPath] = process.argv.slice(2);
let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failures += 1;
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quernax-browser-'));
const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--hide-scrollbars'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: browserPath, headless: true, userDataDir: profile, args,
  defaultViewport: { width: 1000, height: 700 },
});

// What the page shows of its target: the element, whether its line is highlighted and
// whether it is inside the viewport, clear of the navigation bar.
async function target(page) {
  return page.evaluate(() => {
    const t = document.querySelector(':target');
    if (!t) return { id: null };
    const box = t.getBoundingClientRect();
    const bar = document.querySelector('nav').getBoundingClientRect();
    const marked = t.matches('a[id^="L"]')
      ? getComputedStyle(t, '::before').backgroundColor
      : getComputedStyle(t).backgroundColor;
    return {
      id: t.id, hash: location.hash, marked,
      page: getComputedStyle(document.body).backgroundColor,
      visible: box.top >= bar.bottom - 1 && box.bottom <= innerHeight && box.height > 0,
      head: t.querySelector(':scope > .k') ? getComputedStyle(t.querySelector(':scope > .k')).display : null,
    };
  });
}

// Clicks, with the mouse, the element the XPath expression finds (brought into view first);
// false when there is none.
async function clickAt(page, xpath, hash) {
  const box = await page.evaluate(x => {
    const e = document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
      .singleNodeValue;
    if (!e) return null;
    e.scrollIntoView({ block: 'center' });
    const r = e.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, xpath);
  if (!box) return false;
  await Promise.all([page.waitForFunction(h => location.hash === h, {}, hash),
    page.mouse.click(box.x, box.y)]);
  return true;
}

// The link with this href that follows line `line`'s number.
function onLine(line, href) {
  return `//a[@id="L${line}"]/following-sibling::a[@href="${href}"][1]`;
}

try {
  const page = await browser.newPage();
  await page.setJavaScriptEnabled(false);
  const url = pathToFileURL(path.join(dir, 'GUESS.HTML')).href;
  await page.goto(url, { waitUntil: 'load' });
  check(await page.evaluate(() => document.scripts.length === 0), 'the page holds no script');
  check(await page.evaluate(() => [...document.querySelectorAll('link,img,iframe')].length === 0),
    'the page loads nothing else');

  // GOTO Ask on line 18 leads to the label's line 14, highlighted and in view.
  check(await clickAt(page, onLine(18, '#L14'), '#L14'), 'line 18 links Ask to #L14');
  let t = await target(page);
  check(t.id === 'L14', `the target is line 14 (${t.id})`);
  check(t.marked !== 'rgba(0, 0, 0, 0)' && t.marked !== t.page, `line 14 is highlighted (${t.marked})`);
  check(t.visible, 'line 14 is in the viewport, below the navigation bar');

  // CALL ShowBanner on line 9 leads to the body of the SUB: all of it highlighted, its callers
  // shown at its top.
  check(await clickAt(page, onLine(9, '#P29'), '#P29'), 'line 9 links ShowBanner to #P29');
  t = await target(page);
  check(t.id === 'P29', `the target is the body of ShowBanner (${t.id})`);
  check(t.marked !== 'rgba(0, 0, 0, 0)' && t.marked !== t.page, `the body is highlighted (${t.marked})`);
  check(t.head === 'block', 'the callers of ShowBanner show at the top of its body');
  check(t.visible, 'the body is in the viewport');

  // Back: the previous target again; Back once more: no target.
  await Promise.all([page.waitForFunction(() => location.hash === '#L14'), page.goBack()]);
  t = await target(page);
  check(t.id === 'L14' && t.visible, `Back returns to line 14 (${t.id})`);
  await Promise.all([page.waitForFunction(() => location.hash === ''), page.goBack()]);
  t = await target(page);
  check(t.id === null, 'Back again returns to the page without a target');
  await Promise.all([page.waitForFunction(() => location.hash === '#L14'), page.goForward()]);
  check((await target(page)).id === 'L14', 'Forward goes to line 14 again');

  // An entry of the cross-reference leads to its lines: Ask's "19".
  check(await clickAt(page, '//p[b="Ask"]/a[@href="#L19"]', '#L19'), "Ask's entry lists line 19");
  t = await target(page);
  check(t.id === 'L19' && t.visible, `the entry's 19 leads to line 19 (${t.id})`);

  // The themes follow the system setting.
  await page.goto(url + '#L14', { waitUntil: 'load' });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  const light = (await target(page)).page;
  await page.screenshot({ path: path.join(dir, 'page-light.png') });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  const dark = (await target(page)).page;
  await page.screenshot({ path: path.join(dir, 'page-dark.png') });
  check(light !== dark, `the dark theme has another background (${light} / ${dark})`);
  const darkness = c => c.match(/\d+/g).slice(0, 3).reduce((a, b) => a + Number(b), 0);
  check(darkness(dark) < darkness(light), 'the dark background is the darker one');

  // Print: P.HTML has two '' markers, so its listing prints on three pages and the
  // cross-reference on a fourth.
  const print = await browser.newPage();
  await print.setJavaScriptEnabled(false);
  await print.goto(pathToFileURL(path.join(dir, 'P.HTML')).href, { waitUntil: 'load' });
  const pdf = await print.pdf({ format: 'A4', printBackground: false });
  fs.writeFileSync(path.join(dir, 'P.pdf'), pdf);
  const pages = (Buffer.from(pdf).toString('latin1').match(/\/Type\s*\/Page[^s]/g) || []).length;
  check(pages === 4, `P.HTML prints on 4 pages (${pages})`);

  // How long a large page takes to open and be drawn (a figure, not a check).
  if (fs.existsSync(path.join(dir, 'L5000.HTML'))) {
    const big = await browser.newPage();
    await big.goto(pathToFileURL(path.join(dir, 'L5000.HTML')).href, { waitUntil: 'load' });
    await big.screenshot({ path: path.join(dir, 'L5000.png') });
    const times = await big.evaluate(() => {
      const [nav] = performance.getEntriesByType('navigation');
      const paint = performance.getEntriesByType('paint').find(p => p.name === 'first-contentful-paint');
      return { load: nav.loadEventEnd, paint: paint ? paint.startTime : -1 };
    });
    console.log(`figure: L5000.HTML loaded in ${times.load.toFixed(0)} ms, first drawn at ` +
      `${times.paint.toFixed(0)} ms after the navigation began`);
  }
} catch (error) {
  check(false, `the check ran to its end (${error.message})`);
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);
