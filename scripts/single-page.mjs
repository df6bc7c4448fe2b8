// Writes the page as one file: the site's index.html with the program
// (kiv.js and kiv.wasm) and every data file inlined in base64 ahead of
// page.js, so that it plays opened from a file. The same site gives the same
// bytes. Usage: node scripts/single-page.mjs SITE_DIR OUT.html
import fs from 'node:fs';
import path from 'node:path';

const [site, out] = process.argv.slice(2);
if (!site || !out) {
  console.error('usage: node scripts/single-page.mjs SITE_DIR OUT.html');
  process.exit(2);
}
const read = (name) => fs.readFileSync(path.join(site, name));
const page = new Set(['index.html', 'page.js', 'page.css', 'kiv.js', 'kiv.wasm']);
const data = {};
for (const name of fs.readdirSync(site).sort())
  if (!page.has(name) && fs.statSync(path.join(site, name)).isFile()) data[name] = read(name).toString('base64');

// The style sheet and the icon go inline too (a file's page loads no other file).
const css = '<link rel="stylesheet" href="page.css">';
const icon = 'href="artwork.png"';
const html = read('index.html').toString('utf8').replace(css, () => `<style>\n${read('page.css')}</style>`)
  .replace(icon, () => `href="data:image/png;base64,${read('artwork.png').toString('base64')}"`);
const tag = '<script src="page.js"></script>';
if (html.split(tag).length !== 2) {
  console.error(`single-page: ${path.join(site, 'index.html')} should load page.js once with ${tag}`);
  process.exit(1);
}
const pageJs = read('page.js').toString('utf8');
if (/<\/script/i.test(pageJs)) {
  console.error('single-page: page.js holds "</script", which would end its inline script');
  process.exit(1);
}
const inline = {program: read('kiv.wasm').toString('base64'), script: read('kiv.js').toString('base64'), data};
const scripts = `<script>window.kivInline = ${JSON.stringify(inline)};</script>\n<script>\n${pageJs}</script>`;
// The licence goes with the file, as with every package of the release.
const notice = '<!-- kiv: the show, its program and its data. MIT licence, Copyright (c) 2026-2027 ' +
               'The kiv developers (the LICENSE file of the source). -->\n';
const doctype = '<!DOCTYPE html>\n';
if (!html.startsWith(doctype)) {
  console.error('single-page: index.html should begin with <!DOCTYPE html>');
  process.exit(1);
}
fs.writeFileSync(out, doctype + notice + html.slice(doctype.length).replace(tag, () => scripts));
console.error(`wrote ${out} (${(fs.statSync(out).size / 1e6).toFixed(2)} MB, ${Object.keys(data).length} data files)`);
