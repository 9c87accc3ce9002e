#!/usr/bin/python3
"""The browser page in a real browser: Debian's chromium, headless, driven by selenium.

The page is loaded from the disk (and once from a local static server), handed the
conformance fixtures through its file chooser, and what it draws and offers is compared with
what the command-line programs write, read back with Pillow.

    test_page.py --dist web/dist --pellcvt build/pellcvt --pelltool build/pelltool
"""
import argparse
import base64
import functools
import glob
import http.server
import io
import math
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from PIL import Image
from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONFORMANCE = os.path.join(ROOT, 'tests', 'data', 'conformance')
SAMPLES = os.path.join(ROOT, 'samples')
ARGS = None  # the command line, parsed in main()

CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  '--window-size=1280,900']


def fixtures():
    return sorted(glob.glob(os.path.join(CONFORMANCE, '*.tqf')))


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


@functools.lru_cache(maxsize=None)
def pellcvt_bmp(source):
    """The bytes of pellcvt's BMP of the source, or None when pellcvt refuses it."""
    out = os.path.join(tempfile.mkdtemp(), 'picture.bmp')
    result = run(ARGS.pellcvt, source, out)
    if result.returncode != 0:
        return None
    with open(out, 'rb') as f:
        return f.read()


@functools.lru_cache(maxsize=None)
def pelltool_png(source, aspect=False):
    """pelltool convert's PNG of the source (with --aspect when asked), as bytes."""
    folder = tempfile.mkdtemp()
    result = run(ARGS.pelltool, 'convert', source, '-o', folder, *(['--aspect'] if aspect else []))
    assert result.returncode == 0, result.stderr
    with open(os.path.join(folder, os.path.basename(source)[:-4] + '.png'), 'rb') as f:
        return f.read()


def pelltool_reason(source):
    """The reason pelltool convert gives for refusing the source."""
    result = run(ARGS.pelltool, 'convert', source, '-o', tempfile.mkdtemp())
    assert result.returncode == 1, result.stderr
    prefix = f'pelltool convert: {source}: '
    line = result.stderr.strip()
    assert line.startswith(prefix), line
    return line[len(prefix):]


def browser_usage(driver):
    """(CPU seconds, page faults) so far of every process below the driver's chromedriver."""
    stats = {}
    for entry in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open(f'/proc/{entry}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except (OSError, IndexError):
            continue  # not a process, or gone
        stats[int(entry)] = (int(fields[1]), int(fields[11]) + int(fields[12]), int(fields[7]) + int(fields[9]))
    below, grew = {driver.service.process.pid}, True
    while grew:
        grown = {pid for pid, (parent, _, _) in stats.items() if parent in below} | below
        grew, below = grown != below, grown
    ticks = os.sysconf('SC_CLK_TCK')
    return (sum(stats[p][1] for p in below if p in stats) / ticks,
            sum(stats[p][2] for p in below if p in stats))


def plain_core_conversion(folder):
    """(wall, CPU) seconds of pelltool converting the folder to BMP on one thread on the plain
    core: the native yardstick for the page, which runs the plain core compiled to WebAssembly."""
    out = tempfile.mkdtemp()
    before, started = os.times(), time.monotonic()
    result = subprocess.run([ARGS.pelltool, 'convert', folder, '-o', out, '--to', 'bmp', '-j', '1', '-q'],
                            capture_output=True, text=True, env={**os.environ, 'PELL_CPU': 'plain'})
    wall, after = time.monotonic() - started, os.times()
    shutil.rmtree(out)
    assert result.returncode == 0, result.stderr
    return wall, (after.children_user - before.children_user) + (after.children_system - before.children_system)


def rgb_of(data):
    return Image.open(io.BytesIO(data)).convert('RGB').tobytes()


def indexed(data):
    """(size, 16 palette colours, indexes) of an indexed picture file."""
    image = Image.open(io.BytesIO(data))
    assert image.mode == 'P', image.mode
    return image.size, image.getpalette()[:48], image.tobytes()


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.downloads = tempfile.mkdtemp()
        cls.profile = tempfile.mkdtemp()
        options = webdriver.ChromeOptions()
        options.binary_location = ARGS.chromium
        for flag in CHROMIUM_FLAGS + [f'--user-data-dir={cls.profile}']:
            options.add_argument(flag)
        options.add_experimental_option('prefs', {
            'download.default_directory': cls.downloads,
            'download.prompt_for_download': False,
            'profile.default_content_setting_values.automatic_downloads': 1,
        })
        cls.driver = webdriver.Chrome(service=Service(ARGS.chromedriver), options=options)
        cls.driver.set_script_timeout(60)
        cls.driver.execute_cdp_cmd('Browser.setDownloadBehavior',
                                   {'behavior': 'allow', 'downloadPath': cls.downloads})

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.downloads, ignore_errors=True)
        shutil.rmtree(cls.profile, ignore_errors=True)

    # ---- driving the page

    def open_page(self, url=None):
        self.driver.get(url or 'file://' + os.path.join(ARGS.dist, 'index.html'))
        self.wait_for(lambda d: d.execute_script('return typeof createPellModule') == 'function')

    def wait_for(self, condition, timeout=30):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.02).until(condition)

    def choose(self, paths, chooser='files'):
        """Hands the files (or one folder) to a file chooser and waits for the whole grid."""
        self.driver.execute_script("document.getElementById('grid').dataset.state = ''")
        self.driver.find_element(By.ID, chooser).send_keys('\n'.join(paths))
        self.wait_for_grid()
        return self.driver.find_elements(By.CSS_SELECTOR, '#grid .thumb')

    def wait_for_grid(self):
        """Waits inside the page, so that no polling competes with the page for the CPU."""
        self.driver.execute_async_script("""
            const done = arguments[0], grid = document.getElementById('grid');
            const ready = () => grid.dataset.state === 'ready';
            if (ready()) return done();
            new MutationObserver((_, observer) => { if (ready()) { observer.disconnect(); done(); } })
              .observe(grid, { attributes: true, attributeFilter: ['data-state'] });""")

    def open_picture(self, name):
        thumb = next(t for t in self.driver.find_elements(By.CSS_SELECTOR, '.thumb')
                     if t.find_element(By.CSS_SELECTOR, '.name').text == name)
        thumb.click()
        self.wait_for(lambda d: d.find_element(By.ID, 'name').text == name
                      and d.find_element(By.ID, 'viewer').is_displayed())

    def canvas(self):
        """(width, height, RGB bytes) of canvas#picture, read back from the page."""
        width, height, encoded = self.driver.execute_script("""
            const c = document.getElementById('picture');
            const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let text = '';
            for (let i = 0; i < data.length; i += 0x8000)
              text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
            return [c.width, c.height, btoa(text)];""")
        rgba = base64.b64decode(encoded)
        alpha = set(rgba[3::4])
        self.assertEqual(alpha, {255})
        rgb = bytearray(len(rgba) // 4 * 3)
        for channel in range(3):
            rgb[channel::3] = rgba[channel::4]
        return width, height, bytes(rgb)

    def download(self, button, name):
        path = os.path.join(self.downloads, name)
        if os.path.exists(path):
            os.remove(path)
        self.driver.find_element(By.ID, button).click()
        self.wait_for(lambda d: os.path.exists(path) and not os.path.exists(path + '.crdownload'))
        time.sleep(0.1)  # the file is renamed into place complete, but give the writer a moment
        with open(path, 'rb') as f:
            data = f.read()
        os.remove(path)
        return data

    def set_aspect(self, on):
        box = self.driver.find_element(By.ID, 'aspect')
        if box.is_selected() != on:
            box.click()

    def encoded_noise(self, width, height, name):
        """A TQF16 file of random pixels of 16 colours, encoded by pelltool."""
        folder = tempfile.mkdtemp()
        noise = Image.frombytes('P', (width, height), bytes(random.Random(width).randrange(16) for _ in range(width * height)))
        noise.putpalette([v for i in range(16) for v in (i * 16, 255 - i * 16, (i * 53) % 256)])
        noise.save(os.path.join(folder, 'noise.png'))
        target = os.path.join(folder, name)
        result = run(ARGS.pelltool, 'encode', os.path.join(folder, 'noise.png'), '-o', target)
        self.assertEqual(result.returncode, 0, result.stderr)
        return target

    # ---- the tests

    def test_conformance_fixtures_show_as_the_command_line_writes_them(self):
        self.open_page()
        thumbs = self.choose(fixtures())
        self.assertEqual(len(thumbs), len(fixtures()))
        for source in fixtures():
            name = os.path.basename(source)
            with self.subTest(fixture=name):
                reference = pellcvt_bmp(source)
                thumb = next(t for t in thumbs if t.find_element(By.CSS_SELECTOR, '.name').text == name)
                if reference is None:
                    self.assertIn('broken', thumb.get_attribute('class').split())
                    self.assertIn(pelltool_reason(source), thumb.text)
                    continue
                self.assertNotIn('broken', thumb.get_attribute('class').split())
                self.open_picture(name)

                self.set_aspect(True)
                stretched = Image.open(io.BytesIO(pelltool_png(source, aspect=True)))
                self.wait_for(lambda d: self.driver.find_element(By.ID, 'picture').get_property('height') == stretched.height)
                self.assertEqual(self.canvas(), (*stretched.size, stretched.convert('RGB').tobytes()))

                self.set_aspect(False)
                plain = Image.open(io.BytesIO(reference))
                self.wait_for(lambda d: self.driver.find_element(By.ID, 'picture').get_property('height') == plain.height)
                self.assertEqual(self.canvas(), (*plain.size, rgb_of(reference)))

                png = self.download('save-png', name[:-4] + '.png')
                self.assertEqual(png[:8], b'\x89PNG\r\n\x1a\n')
                self.assertEqual(indexed(png), indexed(reference))
                self.assertEqual(indexed(png), indexed(pelltool_png(source)))
                self.assertEqual(self.download('save-bmp', name[:-4] + '.bmp'), reference)

                self.driver.find_element(By.ID, 'back').click()
                self.set_aspect(True)

    def test_thumbnails_are_the_mean_colours_of_the_blocks_they_cover(self):
        sources = [os.path.join(SAMPLES, name) for name in ('badge.tqf', 'sunset.tqf')]
        sources.append(os.path.join(CONFORMANCE, 'copy_left_at_column_0_line_0.tqf'))  # small: shown whole
        # Cells of four columns whose count is no multiple of eight: the page takes eight at a time.
        sources.append(self.encoded_noise(600, 400, 'wide_noise.tqf'))
        self.open_page()
        thumbs = self.choose(sources)
        for source, thumb in zip(sorted(sources, key=os.path.basename), thumbs):
            with self.subTest(source=os.path.basename(source)):
                picture = Image.open(io.BytesIO(pellcvt_bmp(source))).convert('RGB')
                width, height = picture.size
                fit = min(160 / width, 100 / height)
                small = (math.floor(width * fit + 0.5), math.floor(height * fit + 0.5)) if fit < 1 else picture.size
                expected = bytearray()
                pixels = picture.load()
                for y in range(small[1]):
                    lines = range(y * height // small[1], (y + 1) * height // small[1])
                    for x in range(small[0]):
                        columns = range(x * width // small[0], (x + 1) * width // small[0])
                        block = [pixels[c, l] for l in lines for c in columns]
                        expected += bytes((sum(p[i] for p in block) + len(block) // 2) // len(block) for i in range(3))
                drawn = self.driver.execute_script("""
                    const c = arguments[0].querySelector('canvas');
                    return [c.width, c.height, Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data)]""", thumb)
                self.assertEqual(tuple(drawn[:2]), small)
                rgba = drawn[2]
                self.assertEqual(bytes(v for i, v in enumerate(rgba) if i % 4 != 3), bytes(expected))

    def test_aspect_toggle_draws_400_or_480_lines(self):
        self.open_page()
        self.choose([os.path.join(CONFORMANCE, 'full_screen.tqf')])
        self.set_aspect(True)
        self.open_picture('full_screen.tqf')
        picture = self.driver.find_element(By.ID, 'picture')
        self.assertEqual((picture.get_property('width'), picture.get_property('height')), (640, 480))
        self.set_aspect(False)
        self.wait_for(lambda d: picture.get_property('height') == 400)
        self.set_aspect(True)
        self.wait_for(lambda d: picture.get_property('height') == 480)

    def test_a_broken_file_shows_its_reason_and_the_others_still_show(self):
        folder = tempfile.mkdtemp()
        sources = []
        for i, name in enumerate(['a.tqf', 'b.TQF', 'c.Tqf']):
            sources.append(os.path.join(folder, name))
            shutil.copy(os.path.join(SAMPLES, 'badge.tqf' if i != 1 else 'sunset.tqf'), sources[-1])
        with open(sources[1], 'r+b') as f:  # cut off in the middle of its code stream
            f.truncate(3000)
        self.open_page()
        thumbs = self.choose(sources)
        self.assertEqual([t.get_attribute('class') for t in thumbs], ['thumb', 'thumb broken', 'thumb'])
        self.assertIn(pelltool_reason(sources[1]), thumbs[1].text)
        for thumb in (thumbs[0], thumbs[2]):
            drawn = self.driver.execute_script(
                'const c = arguments[0].querySelector("canvas"); return [c.width, c.height]', thumb)
            self.assertGreater(drawn[0] * drawn[1], 1)
        thumbs[1].click()  # a broken picture does not open
        time.sleep(0.2)
        self.assertFalse(self.driver.find_element(By.ID, 'viewer').is_displayed())
        shutil.rmtree(folder)

    def test_files_of_gigabytes_are_read_only_as_far_as_a_picture_can_reach(self):
        folder = tempfile.mkdtemp()
        huge = os.path.join(folder, 'huge.tqf')  # sparse: zeros, an empty rectangle
        with open(huge, 'wb') as f:
            f.truncate(3 * 2 ** 30)
        tail = os.path.join(folder, 'tail.tqf')  # the badge, then a gibibyte of zeros
        shutil.copy(os.path.join(SAMPLES, 'badge.tqf'), tail)
        with open(tail, 'r+b') as f:
            f.truncate(2 ** 30)
        self.open_page()
        thumbs = self.choose([huge, tail])
        self.assertEqual([t.get_attribute('class') for t in thumbs], ['thumb broken', 'thumb'])
        self.assertIn(pelltool_reason(huge), thumbs[0].text)
        self.assertIn('a file of 3,221,225,472 bytes, of which the first 384,058 were read', thumbs[0].text)
        self.open_picture('tail.tqf')
        self.assertEqual(self.driver.find_element(By.ID, 'file-size').text, '1,073,741,824 bytes')
        shutil.rmtree(folder)

    def test_files_up_to_the_limit_are_read_whole_and_one_byte_more_is_told(self):
        """The page reads each file as a stream, knowing no size: a long one below the limit shows
        as its picture alone does, one of the limit exactly is refused as itself, and one a byte
        longer is told by its size."""
        longest = 384058
        folder = tempfile.mkdtemp()
        with open(os.path.join(CONFORMANCE, 'full_screen.tqf'), 'rb') as f:
            screen = f.read()
        files = {'full.tqf': screen, 'long.tqf': screen + bytes(longest - 1000 - len(screen)),
                 'limit.tqf': bytes(longest), 'past.tqf': bytes(longest + 1)}
        for name, content in files.items():
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(content)
        self.open_page()
        thumbs = dict(zip(sorted(files), self.choose([os.path.join(folder, n) for n in files])))
        pixels = lambda name: self.driver.execute_script("""
            const c = arguments[0].querySelector('canvas');
            return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data)""", thumbs[name])
        self.assertEqual(thumbs['long.tqf'].get_attribute('class'), 'thumb')
        self.assertEqual(pixels('long.tqf'), pixels('full.tqf'))
        reason = pelltool_reason(os.path.join(folder, 'limit.tqf'))
        self.assertEqual(thumbs['limit.tqf'].find_element(By.CSS_SELECTOR, '.frame').text, reason)
        self.assertIn(f'{reason} (a file of 384,059 bytes, of which the first 384,058 were read)',
                      thumbs['past.tqf'].text)
        shutil.rmtree(folder)

    def test_arrows_move_between_pictures_and_esc_goes_back(self):
        self.open_page()
        self.choose(fixtures())
        shown = [os.path.basename(s) for s in fixtures() if pellcvt_bmp(s) is not None]
        self.open_picture(shown[0])
        body = self.driver.find_element(By.TAG_NAME, 'body')
        for expected in shown[1:] + shown[:1]:  # broken ones are passed over, and it wraps
            body.send_keys(Keys.ARROW_RIGHT)
            self.wait_for(lambda d: d.find_element(By.ID, 'name').text == expected)
        body.send_keys(Keys.ARROW_LEFT)
        self.wait_for(lambda d: d.find_element(By.ID, 'name').text == shown[-1])
        body.send_keys(Keys.ESCAPE)
        self.wait_for(lambda d: d.find_element(By.ID, 'grid').is_displayed())
        self.assertFalse(self.driver.find_element(By.ID, 'viewer').is_displayed())

        # Back in the grid, the arrows move between thumbnails, broken ones too, and Enter opens.
        names = [os.path.basename(s) for s in fixtures()]
        focused = lambda: self.driver.switch_to.active_element.find_element(By.CSS_SELECTOR, '.name').text
        self.assertEqual(focused(), shown[-1])
        at = names.index(shown[-1])
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_LEFT)
        self.assertEqual(focused(), names[at - 1])
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_LEFT)
        self.assertEqual(focused(), names[at - 2])
        self.driver.switch_to.active_element.send_keys(Keys.ENTER)
        self.wait_for(lambda d: d.find_element(By.ID, 'name').text == names[at - 2])

    def test_a_folder_gives_every_tqf_file_in_any_case(self):
        """Also measures how long a folder of 500 pictures takes to show its grid, beside the
        same pictures converted natively on the plain core."""
        folder = tempfile.mkdtemp()
        pictures = [os.path.join(SAMPLES, 'sunset.tqf'), os.path.join(SAMPLES, 'badge.tqf')]
        pictures += [s for s in fixtures() if pellcvt_bmp(s) is not None]
        count = 500
        for i in range(count):
            subfolder = os.path.join(folder, f'part{i % 3}')
            os.makedirs(subfolder, exist_ok=True)
            extension = ['tqf', 'TQF', 'Tqf'][i % 3]
            shutil.copy(pictures[i % len(pictures)], os.path.join(subfolder, f'picture{i:03}.{extension}'))
        for stray in ('notes.txt', 'part0/tqf', 'part1/picture.tqf.bak'):
            with open(os.path.join(folder, stray), 'w') as f:
                f.write('not a picture')

        rounds, native = [], []
        for _ in range(3):
            self.open_page()
            before, started = browser_usage(self.driver), time.monotonic()
            thumbs = self.choose([folder], chooser='folder')
            wall, after = time.monotonic() - started, browser_usage(self.driver)
            self.assertEqual(len(thumbs), count)
            self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, '.thumb.broken'), [])
            page = self.wait_for(lambda d: d.execute_script(
                "const m = performance.getEntriesByName('pell-grid-shown'); return m.length && m[0].duration"))
            rounds.append((page / 1000, wall, after[0] - before[0], after[1] - before[1]))
            native.append(plain_core_conversion(folder))
        median = lambda runs, i: statistics.median(r[i] for r in runs)
        print(f'\n  a folder of {count} pictures shows its grid in {median(rounds, 0):.2f} s (median of {len(rounds)}, '
              f'from the choice to the frame after the last thumbnail: '
              f'{", ".join(f"{r[0]:.2f}" for r in rounds)} s); as the test sees it {median(rounds, 1):.2f} s wall, '
              f'{median(rounds, 2):.2f} s CPU and {median(rounds, 3):.0f} page faults in all of chromium\'s processes; '
              f'natively, on the plain core, pelltool converts them to BMP on one thread in '
              f'{median(native, 0):.2f} s wall, {median(native, 1):.2f} s CPU '
              f'({", ".join(f"{r[0]:.2f}" for r in native)} s); load average {os.getloadavg()[0]:.1f}',
              file=sys.stderr)
        shutil.rmtree(folder)

    def test_dropped_files_are_taken_and_dropped_folders_give_their_tqf_files(self):
        folder = tempfile.mkdtemp()
        os.makedirs(os.path.join(folder, 'inner'))
        shutil.copy(os.path.join(SAMPLES, 'badge.tqf'), os.path.join(folder, 'one.TQF'))
        shutil.copy(os.path.join(SAMPLES, 'sunset.tqf'), os.path.join(folder, 'inner', 'two.tqf'))
        with open(os.path.join(folder, 'notes.txt'), 'w') as f:
            f.write('not a picture')
        loose = os.path.join(tempfile.mkdtemp(), 'loose.bin')  # named on its own: taken whatever its name
        shutil.copy(os.path.join(SAMPLES, 'badge.tqf'), loose)
        self.open_page()
        self.driver.execute_script("document.getElementById('grid').dataset.state = ''")
        data = {'items': [], 'files': [folder, loose], 'dragOperationsMask': 1}
        for kind in ('dragEnter', 'dragOver', 'drop'):
            self.driver.execute_cdp_cmd('Input.dispatchDragEvent', {'type': kind, 'x': 600, 'y': 300, 'data': data})
        self.wait_for_grid()
        names = [t.text for t in self.driver.find_elements(By.CSS_SELECTOR, '.thumb .name')]
        top = os.path.basename(folder)
        self.assertEqual(names, sorted([f'{top}/inner/two.tqf', f'{top}/one.TQF', 'loose.bin']))
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, '.thumb.broken'), [])
        shutil.rmtree(folder)
        shutil.rmtree(os.path.dirname(loose))

    def test_the_page_works_from_a_static_server_and_fetches_nothing_else(self):
        handler = functools.partial(QuietHandler, directory=ARGS.dist)
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            origin = f'http://127.0.0.1:{server.server_address[1]}'
            self.open_page(origin + '/index.html')
            thumbs = self.choose([os.path.join(SAMPLES, 'sunset.tqf')])
            self.assertEqual(thumbs[0].get_attribute('class'), 'thumb')
            loaded = self.driver.execute_script(
                "return performance.getEntriesByType('resource').map(e => e.name)")
            self.assertEqual(sorted(loaded), [f'{origin}/{n}' for n in ('page.css', 'page.js', 'pell.js')])
        finally:
            server.shutdown()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--dist', default=os.path.join(ROOT, 'web', 'dist'))
    parser.add_argument('--pellcvt', default=os.path.join(ROOT, 'build', 'pellcvt'))
    parser.add_argument('--pelltool', default=os.path.join(ROOT, 'build', 'pelltool'))
    parser.add_argument('--chromium', default='/usr/bin/chromium')
    parser.add_argument('--chromedriver', default='/usr/bin/chromedriver')
    ARGS, rest = parser.parse_known_args()
    ARGS.dist = os.path.abspath(ARGS.dist)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
