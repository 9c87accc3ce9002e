'use strict';
// The page: TQF16 files that are chosen or dropped become a grid of thumbnails and, one at
// a time, a large picture. Every file goes through the toolkit's own decoding road,
// compiled to WebAssembly in pell.js; nothing leaves the browser. A picture is decoded
// again whenever it is needed (it takes about a millisecond), so only the files and the
// thumbnails are kept.

const THUMB_BOX = { width: 160, height: 100 };  // before the proportions' stretch
const PNG = 0, BMP = 1;  // the formats pellEncodePicture writes
const NO_MEMORY = 1;     // the reason pellReasonText words
const STRETCH = 1.2;     // what the proportions do to a line, for the thumbnails' CSS
const READ_AHEAD = 64;   // files read ahead of the one being decoded
const STATUS_EVERY = 100; // milliseconds between the counts told while the grid fills

const $ = (id) => document.getElementById(id);
const grid = $('grid'), viewer = $('viewer'), canvas = $('picture'), status = $('status');

let pell = null;     // the module, once it has started
let pictures = [];   // { name, file, failure, thumb }, in name order
let shown = -1;      // the picture shown large; -1 while the grid shows
let choice = 0;      // counts the choices, so that a newer one stops an older one's work
let viewing = 0;     // counts the pictures drawn, so that only the latest draws

const started = createPellModule({ print() {}, printErr: console.warn }).then((module) => {
  pell = module;
  status.textContent = 'Choose or drop TQF16 files.';
});
started.catch((error) => { status.textContent = `The decoder did not start: ${error}`; });

// ---- the toolkit, through pell_web.cpp

// The toolkit's words for a reason the page meets on its own, as pelltool says them.
const reasonText = (reason) => pell.UTF8ToString(pell._pellReasonText(reason));

// Answers { bytes, size } or { failure }. Only the slice of the file that a TQF16 picture can
// use is read, as the command line reads it: what follows is ignored unread (past the chunk the
// browser hands over last), so a file of gigabytes costs what a picture costs. The file is
// read as a stream because Chromium asks its browser process, and waits for the answer, for a
// file's size and for each slice of it: a fifth of a millisecond a file, in a folder of 500
// more than the decoding takes. The size is asked for only of a file longer than what is read.
async function readFile(file) {
  try {
    const longest = pell._pellLongestUsefulFile();
    const reader = file.stream().getReader();
    const parts = [];
    let length = 0;
    try {
      while (length <= longest) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        length += value.length;
      }
    } finally {
      reader.cancel().catch(() => {});
    }
    let bytes = parts.length === 1 ? parts[0] : new Uint8Array(length);
    if (parts.length > 1) parts.reduce((at, part) => (bytes.set(part, at), at + part.length), 0);
    if (length > longest) bytes = bytes.subarray(0, longest);
    return { bytes, size: length > longest ? file.size : length };
  } catch (error) {
    return { failure: `cannot read: ${error.message}` };
  }
}

// A refusal of a file longer than what was read of it names the file's size.
function refusalOf(reason, bytes, size) {
  if (size <= bytes.length) return reason;
  const count = (n) => n.toLocaleString('en');
  return `${reason} (a file of ${count(size)} bytes, of which the first ${count(bytes.length)} were read)`;
}

// Runs the file's bytes through the toolkit and hands the open picture to `use`, which must
// not keep it. Answers { value } with what `use` returned, or { failure } with the reason
// the file shows no picture, worded as pelltool words it.
async function withPicture(file, use) {
  return withBytes(await readFile(file), use);
}

function withBytes({ bytes, size, failure: unread }, use) {
  if (unread) return { failure: unread };
  const source = pell._pellReserve(bytes.length);
  if (!source) return { failure: reasonText(NO_MEMORY) };
  pell.HEAPU8.set(bytes, source);
  const picture = pell._pellOpenPicture(source, bytes.length);
  pell._pellRelease(source);
  if (!picture) return { failure: reasonText(NO_MEMORY) };
  try {
    const failure = pell._pellPictureFailure(picture);
    return failure ? { failure: refusalOf(pell.UTF8ToString(failure), bytes, size) } : { value: use(picture) };
  } catch (error) {
    return { failure: error.message };
  } finally {
    pell._pellClosePicture(picture);
  }
}

function factsOf(picture) {
  const at = pell._pellPictureFacts(picture) / 4;
  const [width, height, left, top, right, bottom] = pell.HEAP32.subarray(at, at + 6);
  return { width, height, left, top, right, bottom };
}

// 16 colours of [red, green, blue], as the picture's palette holds them.
function paletteOf(picture) {
  const at = pell._pellPicturePalette(picture);
  const bytes = pell.HEAPU8.slice(at, at + 48);
  return Array.from({ length: 16 }, (_, i) => Array.from(bytes.subarray(3 * i, 3 * i + 3)));
}

// The picture's pixels as an ImageData, its lines stretched when `aspect` is true.
function imageOf(picture, aspect) {
  const at = pell._pellDrawPicture(picture, aspect ? 1 : 0);
  if (!at) throw new Error(reasonText(NO_MEMORY));
  const length = pell._pellOutputLength(picture);
  const rgba = new Uint8ClampedArray(pell.HEAPU8.slice(at, at + length).buffer);
  return new ImageData(rgba, factsOf(picture).width);
}

// The picture fitted into the thumbnail box: a large one made smaller in the toolkit's
// glue, a small one whole, to be shown a whole number of times larger (`zoom`). A made-smaller
// one is drawn at once (the canvas keeps a copy), so the last one's image serves the next of
// its size (most pictures fill the screen): a fresh one for each took a third more of the
// browser's page faults, and an image kept for every size would grow with a folder of many.
let thumbnailImage = null;
function thumbnailOf(picture) {
  const { width, height } = factsOf(picture);
  const fit = Math.min(THUMB_BOX.width / width, THUMB_BOX.height / height);
  if (fit >= 1) return { image: imageOf(picture, false), zoom: Math.floor(fit) };
  const small = [Math.max(1, Math.round(width * fit)), Math.max(1, Math.round(height * fit))];
  const at = pell._pellDrawThumbnail(picture, ...small);
  if (!at) throw new Error(reasonText(NO_MEMORY));
  if (thumbnailImage?.width !== small[0] || thumbnailImage.height !== small[1])
    thumbnailImage = new ImageData(small[0], small[1]);
  thumbnailImage.data.set(pell.HEAPU8.subarray(at, at + small[0] * small[1] * 4));
  return { image: thumbnailImage, zoom: 1 };
}

function fileOf(picture, format) {
  const at = pell._pellEncodePicture(picture, format);
  if (!at) throw new Error(`cannot write it: ${pell.UTF8ToString(pell._pellOutputFailure(picture))}`);
  return pell.HEAPU8.slice(at, at + pell._pellOutputLength(picture));
}

// ---- choosing files

function isTqfName(name) { return /.\.tqf$/i.test(name); }

// Files chosen or dropped one by one are all taken (as pelltool takes the files it is
// named); a folder gives its *.tqf files, in any letter case, from every subfolder.
$('files').addEventListener('change', (event) => {
  showFiles(Array.from(event.target.files, (file) => ({ file, path: file.name })));
  event.target.value = '';
});
$('folder').addEventListener('change', (event) => {
  const files = Array.from(event.target.files).filter((file) => isTqfName(file.name));
  showFiles(files.map((file) => ({ file, path: file.webkitRelativePath || file.name })));
  event.target.value = '';
});

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) document.body.classList.remove('dragging');
});
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  // What was dropped must be asked for before the handler's first wait: the drop forgets it.
  // Chromium's file system handles also work in a page opened from the disk, where its older
  // entries refuse to read; other browsers have only the entries.
  const items = Array.from(event.dataTransfer.items).filter((item) => item.kind === 'file');
  const dropped = items.map((item) =>
    (item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : item.webkitGetAsEntry()));
  const found = [];
  try {
    for (const item of await Promise.all(dropped)) if (item) await collect(item, '', true, found);
  } catch (error) {
    status.textContent = `What was dropped could not be read: ${error.message}`;
    return;
  }
  showFiles(found);
});

// Handles and entries say the same things in different words.
async function collect(item, folder, dropped, found) {
  const path = folder + item.name;
  if (item.kind ? item.kind === 'file' : item.isFile) {
    if (!dropped && !isTqfName(item.name)) return;
    const file = await (item.getFile
      ? item.getFile()
      : new Promise((resolve, reject) => item.file(resolve, reject)));
    found.push({ file, path });
  } else {
    for (const child of await childrenOf(item)) await collect(child, `${path}/`, false, found);
  }
}

async function childrenOf(folder) {
  const children = [];
  if (folder.values) {
    for await (const child of folder.values()) children.push(child);
    return children;
  }
  const reader = folder.createReader();
  for (;;) {  // a folder's entries come in parts until an empty one
    const part = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (part.length === 0) return children;
    children.push(...part);
  }
}

// ---- the grid

async function showFiles(found) {
  performance.mark('pell-files-chosen');
  const mine = ++choice;
  showGrid();
  await started;
  found.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  pictures = found.map(({ file, path }) =>
    ({ name: path, file, failure: null, thumb: makeThumb(path) }));
  grid.replaceChildren(...pictures.map((p) => p.thumb));
  if (pictures.length === 0) {
    status.textContent = 'No TQF16 files there.';
    grid.dataset.state = 'ready';
    return;
  }
  grid.dataset.state = 'reading';

  // Each read waits on the browser and the disk; with several in flight the waits overlap.
  // The count is told a few times a second, as often as anyone can read it, rather than the
  // line being laid out again for every picture.
  const reads = [];
  let told = -Infinity;
  for (const [index, picture] of pictures.entries()) {
    if (mine !== choice) return;
    if (performance.now() - told >= STATUS_EVERY) {
      status.textContent = `Reading ${index + 1} of ${pictures.length}…`;
      told = performance.now();
    }
    for (let ahead = reads.length; ahead < Math.min(index + READ_AHEAD, pictures.length); ahead++)
      reads.push(readFile(pictures[ahead].file));
    const result = withBytes(await reads[index], thumbnailOf);
    reads[index] = null;
    if (mine !== choice) return;
    if (result.failure) markBroken(picture, result.failure);
    else drawThumb(picture.thumb, result.value);
  }
  const broken = pictures.filter((p) => p.failure).length;
  status.textContent =
    plural(pictures.length, 'picture') + (broken ? `, ${broken} of them broken.` : '.');
  grid.dataset.state = 'ready';
  requestAnimationFrame(() => performance.measure('pell-grid-shown', 'pell-files-chosen'));
}

function makeThumb(name) {
  const thumb = document.createElement('button');
  thumb.type = 'button';
  thumb.className = 'thumb';
  thumb.innerHTML =
    '<span class="frame"><canvas width="1" height="1"></canvas></span><span class="name"></span>';
  thumb.querySelector('.name').textContent = name;
  thumb.addEventListener('click', () => {
    const index = pictures.findIndex((p) => p.thumb === thumb);
    if (index >= 0 && !pictures[index].failure) showPicture(index);
  });
  return thumb;
}

// CSS stretches the lines with the proportions on.
function drawThumb(thumb, { image, zoom }) {
  const small = thumb.querySelector('canvas');
  small.width = image.width;
  small.height = image.height;
  small.style.width = `${image.width * zoom}px`;
  small.style.setProperty('--lines', `${image.height * zoom}px`);
  small.getContext('2d').putImageData(image, 0, 0);
}

function markBroken(picture, failure) {
  picture.failure = failure;
  picture.thumb.classList.add('broken');
  picture.thumb.setAttribute('aria-disabled', 'true');
  const frame = picture.thumb.querySelector('.frame');
  frame.classList.add('reason');
  frame.textContent = failure;
}

function showGrid() {
  viewing++;
  viewer.hidden = true;
  grid.hidden = false;
  const back = pictures[shown];
  shown = -1;
  if (back) back.thumb.focus();
}

// ---- one picture, large

async function showPicture(index) {
  const mine = ++viewing;
  const picture = pictures[index];
  const aspect = $('aspect').checked;
  const result = await withPicture(picture.file, (p) => ({
    facts: factsOf(p), palette: paletteOf(p), image: imageOf(p, aspect),
  }));
  if (mine !== viewing) return;
  if (result.failure) {  // the file changed since the grid was made
    markBroken(picture, result.failure);
    return showGrid();
  }
  shown = index;
  grid.hidden = true;
  viewer.hidden = false;
  const { facts, palette, image } = result.value;
  canvas.width = image.width;
  canvas.height = image.height;
  canvas.getContext('2d').putImageData(image, 0, 0);
  $('stage').focus({ preventScroll: true });  // not the hidden thumbnail, which Enter would press
  fitPicture();
  describe(picture, facts, palette, image.height);
}

// The largest whole number of screen pixels per picture pixel that fits the stage (or a
// smaller fraction for a picture wider than it), so that every pixel stays sharp.
function fitPicture() {
  if (viewer.hidden) return;
  const ratio = window.devicePixelRatio || 1;
  const room = $('stage').clientWidth * ratio;
  const below = window.innerHeight - $('stage').getBoundingClientRect().top - 24;
  const tall = Math.max(200, below) * ratio;
  let zoom = Math.min(room / canvas.width, tall / canvas.height);
  if (zoom >= 1) zoom = Math.floor(zoom);
  canvas.style.width = `${(canvas.width * zoom) / ratio}px`;
  canvas.style.height = `${(canvas.height * zoom) / ratio}px`;
}
window.addEventListener('resize', fitPicture);

function describe(picture, facts, palette, shownLines) {
  $('name').textContent = picture.name;
  $('position').textContent = `${shown + 1} of ${pictures.length}`;
  $('dimensions').textContent = `${facts.width} × ${facts.height} pixels` +
    (shownLines !== facts.height ? `, shown ${facts.width} × ${shownLines}` : '');
  $('rectangle').textContent =
    `x ${facts.left}–${facts.right}, y ${facts.top}–${facts.bottom} of the 640 × 400 screen`;
  $('file-size').textContent = plural(picture.file.size, 'byte');
  $('palette').replaceChildren(...palette.map(([red, green, blue], i) => {
    const levels = [red, green, blue].map((value) => value >> 4);  // the file keeps levels 0-15
    const item = document.createElement('li');
    item.title = `Colour ${i}: red ${levels[0]}, green ${levels[1]}, blue ${levels[2]}`;
    item.innerHTML = '<span class="swatch"></span>';
    item.append(levels.join(' '));
    item.style.setProperty('--colour', `rgb(${red}, ${green}, ${blue})`);
    return item;
  }));
}

// The next picture that is not broken, `step` (+1 or -1) at a time; the same one if none.
function neighbour(step) {
  for (let i = 1; i < pictures.length; i++) {
    const index = (shown + step * i + pictures.length) % pictures.length;
    if (!pictures[index].failure) return index;
  }
  return shown;
}

$('back').addEventListener('click', showGrid);
$('previous').addEventListener('click', () => showPicture(neighbour(-1)));
$('next').addEventListener('click', () => showPicture(neighbour(1)));

// The thumbnails follow the toggle through CSS; the large picture is drawn again. (A
// reloaded page may keep the box's last state, so it is read once at the start too.)
function followAspect() {
  document.documentElement.style.setProperty('--stretch', $('aspect').checked ? STRETCH : 1);
  if (shown >= 0) showPicture(shown);
}
$('aspect').addEventListener('change', followAspect);
followAspect();

document.addEventListener('keydown', (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  if (shown >= 0) {
    const moves = { ArrowLeft: -1, ArrowUp: -1, ArrowRight: 1, ArrowDown: 1 };
    if (event.key === 'Escape') showGrid();
    else if (event.key in moves) showPicture(neighbour(moves[event.key]));
    else return;
    event.preventDefault();
  } else if (grid.children.length > 0) {
    moveFocus(event);
  }
});

// Arrows move between the thumbnails: left and right by one, up and down by a row; from
// outside the grid, to the first.
function moveFocus(event) {
  const thumbs = Array.from(grid.children);
  const columns = getComputedStyle(grid).gridTemplateColumns.split(' ').length;
  const moves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -columns, ArrowDown: columns };
  if (!(event.key in moves)) return;
  event.preventDefault();
  const at = thumbs.indexOf(document.activeElement);
  thumbs[at < 0 ? 0 : Math.min(thumbs.length - 1, Math.max(0, at + moves[event.key]))].focus();
}

// ---- downloads

async function save(format) {
  const picture = pictures[shown];
  if (!picture) return;
  const extension = format === PNG ? 'png' : 'bmp';
  const result = await withPicture(picture.file, (p) => fileOf(p, format));
  if (result.failure) {
    status.textContent = `${picture.name}: ${result.failure}`;
    return;
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([result.value], { type: `image/${extension}` }));
  link.download = `${picture.name.replace(/^.*\//, '').replace(/\.[^.]*$/, '')}.${extension}`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

$('save-png').addEventListener('click', () => save(PNG));
$('save-bmp').addEventListener('click', () => save(BMP));

function plural(count, word) {
  return `${count.toLocaleString('en')} ${word}${count === 1 ? '' : 's'}`;
}
