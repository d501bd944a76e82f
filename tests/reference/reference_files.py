#!/usr/bin/python3
"""An independent model of the files the demonstration program leaves behind.

Given the demonstration's input file xdata1.dat and its switches, this computes
the bytes of catalog.dbf and catalog.dex that a correct run must leave, and
compares them with the files of an actual run. It is written from the file
formats and algorithms alone, without looking at the library, so that the two
can check each other.

What is modelled, in the order the demonstration runs it:
  - the data file: header, five field descriptors, terminator, the appended
    records and the end-of-file byte;
  - with "/I": every record's key added while appending (insertion with node
    splits, equal user keys numbered through a search and a backward step);
  - without "/I": the index rebuilt by the external sort (runs sorted by the
    in-memory quicksort, merged with the lowest-numbered run winning ties,
    leaf pages filled, upper levels built bottom-up);
  - with "/DP": every second record in key order marked deleted by walking
    the index forwards, then the pack (live records copied in order) with its
    index built by the sort.
"/NL" only shortens the transcript; it changes no file.

Usage:
  reference_files.py compare XDATA DIR [SWITCH...] [--tier N]
      Compares DIR/catalog.dbf and DIR/catalog.dex with the model and prints
      the first differing offset of each file (with its page and entry). Exit
      status 0 when both match, 1 otherwise. The dbf date bytes (offsets 1 to
      3) are not compared; the index banner (offsets 478 to 511 of page 0) is
      the library's own text and is taken from DIR/catalog.dex.
  reference_files.py write XDATA DIR [SWITCH...] [--tier N]
      Writes the model's catalog.dbf and catalog.dex into DIR (date bytes and
      banner text as placeholders).
  reference_files.py selfcheck
      Checks the model against small cases whose layout is known by hand.

The memory tier (1 to 4) sets the sort's buffer sizes; 1 unless given.
"""
import heapq
import os
import sys

# --- the demonstration table ------------------------------------------------

FIELDS = [  # name, type, length, decimals, in record order
    (b"PARTNO", b"C", 8, 0),
    (b"DESC", b"C", 20, 0),
    (b"COST", b"N", 8, 2),
    (b"PKGQTY", b"N", 2, 0),
    (b"STATUS", b"C", 1, 0),
]
RECORD_LENGTH = 1 + sum(field[2] for field in FIELDS)  # 40
HEADER_LENGTH = 32 * len(FIELDS) + 33  # 193
INPUT_LINE_LENGTH = 41
INPUT_FIELD_BYTES = 39

# --- the demonstration index: upper(partno) ---------------------------------

USER_KEY_LENGTH = 8  # L
KEY_LENGTH = USER_KEY_LENGTH + 2  # K: user key and duplicate suffix
ENTRY_SIZE = KEY_LENGTH + 5  # key, 3-byte record number, right child
MAX_ENTRIES = 509 // ENTRY_SIZE  # 33
ELEMENT_SIZE = USER_KEY_LENGTH + 5  # sort element: key, suffix, record number
PAGE_SIZE = 512
KEY_EXPRESSION = b"UPPER(PARTNO)"
TABLE_NAME_PLACEHOLDER = b".\\FILENAME.DBF"
BANNER_OFFSET = 478
BANNER_PLACEHOLDER = b"\r\n" + b"?" * 31 + b"\x1a"

# Sort buffer sizes per memory tier: record buffer, sort area, merge buffer,
# leaf page buffer (pages). Only the first two shape the runs; the others
# change how the work is batched, not the bytes it writes.
MEMORY_TIERS = {
    1: (32768, 65520, 65520, 127),
    2: (32768, 65520, 32768, 127),
    3: (4096, 65520, 32768, 63),
    4: (4096, 12288, 8192, 16),
}
MAX_RUNS = 512


class ModelError(Exception):
    """The input takes the model somewhere the demonstration cannot go."""


def build_key(record):
    """The key of upper(partno): record bytes 1 to 8, a-z folded to A-Z."""
    return bytes(b - 32 if 0x61 <= b <= 0x7A else b for b in record[1 : 1 + USER_KEY_LENGTH])


def read_input_records(path):
    """Record images of xdata1.dat: a blank delete flag and the 39 field bytes
    of every complete 41-byte line; a shorter final line is not appended."""
    with open(path, "rb") as handle:
        data = handle.read()
    records = []
    for start in range(0, len(data) - INPUT_LINE_LENGTH + 1, INPUT_LINE_LENGTH):
        records.append(b" " + data[start : start + INPUT_FIELD_BYTES])
    return records


# --- data file ----------------------------------------------------------------


def data_file_bytes(records):
    """catalog.dbf holding records (each RECORD_LENGTH bytes) in order. The
    update date (offsets 1 to 3) is left zero: it is not compared."""
    header = bytearray(32)
    header[0] = 3
    header[4:8] = len(records).to_bytes(4, "little")
    header[8:10] = HEADER_LENGTH.to_bytes(2, "little")
    header[10:12] = RECORD_LENGTH.to_bytes(2, "little")
    descriptors = bytearray()
    for name, type_letter, length, decimals in FIELDS:
        descriptor = bytearray(32)
        descriptor[0 : len(name)] = name
        descriptor[11:12] = type_letter
        descriptor[16] = length
        descriptor[17] = decimals
        descriptor[20] = 1
        descriptors += descriptor
    return bytes(header + descriptors + b"\x0d" + b"".join(records) + b"\x1a")


# --- index file: pages and header -------------------------------------------


def entry_offset(position):
    return 3 + position * ENTRY_SIZE


def get_word(page, offset):
    return page[offset] | (page[offset + 1] << 8)


def put_word(page, offset, value):
    page[offset] = value & 0xFF
    page[offset + 1] = (value >> 8) & 0xFF


def left_child_offset(position):
    """Offset of the child word to the left of entry position (255 = before entry 0)."""
    return 1 if position == 255 else entry_offset(position) - 2


def right_child_offset(position):
    return 1 if position == 255 else entry_offset(position + 1) - 2


def new_header_page():
    """Page 0 of a freshly created index: root 1, key counter 1 (the sentinel),
    next free page 2, then the key expression, the table-name placeholder and
    the banner."""
    page = bytearray(PAGE_SIZE)
    page[0] = ord("0")
    put_word(page, 1, 1)
    page[3:6] = (1).to_bytes(3, "little")
    put_word(page, 8, 2)
    page[10] = KEY_LENGTH
    page[11] = MAX_ENTRIES
    expression = KEY_EXPRESSION + b"\x00"
    page[24:128] = expression + b" " * (104 - len(expression))
    placeholder = TABLE_NAME_PLACEHOLDER + b"\x00"
    page[128:160] = placeholder + b" " * (32 - len(placeholder))
    page[BANNER_OFFSET:PAGE_SIZE] = BANNER_PLACEHOLDER
    return page


def sentinel_root_page():
    page = bytearray(PAGE_SIZE)
    page[0] = 1
    return page


def index_file_bytes(header_page, root, key_counter, next_free, pages):
    """The index file: header page with the persistent fields set, then every
    node page from 1 to the highest one written."""
    header = bytearray(header_page)
    put_word(header, 1, root)
    header[3:6] = key_counter.to_bytes(3, "little")
    put_word(header, 6, 0)
    put_word(header, 8, next_free)
    highest = max(pages)
    missing = [number for number in range(1, highest + 1) if number not in pages]
    if missing:
        raise ModelError(f"index pages never written: {missing[:5]}")
    return bytes(header) + b"".join(bytes(pages[number]) for number in range(1, highest + 1))


# --- B-tree engine --------------------------------------------------------------

OK, NOT_FOUND, DUPLICATE, END_OF_INDEX, BEGIN_OF_INDEX, EMPTY_INDEX = 0, 200, 201, 202, 203, 204
PATH_LIMIT = 10


class Tree:
    """One open index: its node pages (the file), its one-page buffer and its
    cursor, driven the way the library's engine drives them. Every page
    change goes through write_page, which zero-fills the page tail exactly as
    the engine does before storing it."""

    def __init__(self, pages, root, key_counter, next_free):
        self.pages = pages  # page number -> bytes of 512
        self.root = root
        self.key_counter = key_counter
        self.next_free = next_free
        self.buffer = bytearray(PAGE_SIZE)
        self.buffered_page = 0
        self.reset()
        self.key_buffer = bytearray(64)
        self.record_register = 0

    @classmethod
    def new_index(cls):
        return cls({1: bytes(sentinel_root_page())}, root=1, key_counter=1, next_free=2)

    # cursor: current page (0 = unset), position, "before" flag, path of ancestors
    def reset(self):
        self.current_page = 0
        self.current_position = 0
        self.cursor_before = 0
        self.path = []

    def load_page(self, number):
        if number != self.buffered_page:
            if number not in self.pages:
                raise ModelError(f"read of page {number}, which was never written")
            self.buffered_page = number
            self.buffer = bytearray(self.pages[number])

    def write_page(self, number):
        count = self.buffer[0]
        tail = entry_offset(count)
        if tail < PAGE_SIZE:
            self.buffer[tail:] = bytes(PAGE_SIZE - tail)
        if number == 0 or number > 65534:
            raise ModelError(f"page write of page {number}")
        self.buffered_page = number
        self.pages[number] = bytes(self.buffer[:PAGE_SIZE])

    def allocate_page(self):
        number = self.next_free
        self.next_free = (self.next_free + 1) & 0xFFFF
        self.buffer = bytearray(PAGE_SIZE)
        self.current_page = number
        self.current_position = 0
        self.cursor_before = 1
        return number

    def push(self):
        if len(self.path) == PATH_LIMIT:
            raise ModelError("descent deeper than the path stack")
        self.path.append((self.current_page, self.current_position, self.cursor_before))

    def pop(self):
        if not self.path:
            return False
        self.current_page, self.current_position, self.cursor_before = self.path.pop()
        return True

    def entry_key(self, position):
        offset = entry_offset(position)
        return bytes(self.buffer[offset : offset + KEY_LENGTH])

    def deliver(self, with_key):
        offset = entry_offset(self.current_position)
        self.cursor_before = 0
        self.record_register = int.from_bytes(
            self.buffer[offset + KEY_LENGTH : offset + KEY_LENGTH + 3], "little"
        )
        if with_key:
            self.key_buffer[:KEY_LENGTH] = self.buffer[offset : offset + KEY_LENGTH]

    def scan_node(self, key):
        """Linear scan from entry 0: the first entry not below key decides."""
        count = self.buffer[0]
        if count == 0:
            raise ModelError(f"search reached page {self.current_page}, which holds no entry")
        position = 0
        while True:
            stored = self.entry_key(position)
            if stored == key:
                self.current_position, self.cursor_before = position, 0
                return True
            if stored > key:
                self.current_position, self.cursor_before = position, 1
                return False
            position += 1
            if position == count:
                self.current_position, self.cursor_before = count, 1
                return False

    def search_from_root(self, key):
        self.path = []
        self.cursor_before = 0
        self.current_page = self.root
        while True:
            self.load_page(self.current_page)
            if self.scan_node(key):
                self.deliver(with_key=False)
                return OK
            child = get_word(self.buffer, left_child_offset(self.current_position))
            if child == 0:
                return NOT_FOUND
            self.push()
            self.current_page = child

    def search(self, key):
        if self.key_counter <= 1:
            self.reset()
            return EMPTY_INDEX
        return self.search_from_root(key)

    def next(self):
        if self.key_counter <= 1:
            self.reset()
            return EMPTY_INDEX
        descend = False
        if self.current_page == 0:
            self.current_page, self.current_position, self.cursor_before = self.root, 0, 1
            descend = True
        self.load_page(self.current_page)
        while True:
            if descend:
                # follow left children down as far as they go
                child = get_word(self.buffer, left_child_offset(self.current_position))
                if child != 0:
                    self.push()
                    self.current_page, self.current_position, self.cursor_before = child, 0, 1
                    self.load_page(child)
                    continue
                descend = False
            if self.cursor_before == 0:
                # the entry at the cursor was delivered: the next one lies
                # below the child to its right, or is the entry after it
                self.current_position += 1
                self.cursor_before = 1
                descend = True
                continue
            count = self.buffer[0]
            if self.current_position < count:
                self.deliver(with_key=True)
                return OK
            if self.current_position > count:
                raise ModelError(f"cursor beyond the entries of page {self.current_page}")
            # this node is done: climb to the entry right of the child just left
            if not self.pop():
                return END_OF_INDEX
            self.load_page(self.current_page)

    def previous(self):
        self.cursor_before = 0
        if self.key_counter <= 1:
            self.reset()
            return EMPTY_INDEX
        if self.current_page == 0:
            return BEGIN_OF_INDEX
        self.load_page(self.current_page)
        self.current_position = (self.current_position - 1) & 0xFF
        self.cursor_before = 1
        while True:
            child = get_word(self.buffer, right_child_offset(self.current_position))
            if child == 0:
                break
            saved = self.current_position
            self.current_position = (saved + 1) & 0xFF
            self.push()
            self.load_page(child)
            self.current_page = child
            self.current_position = (self.buffer[0] - 1) & 0xFF
        while True:
            if self.current_position != 255:
                self.deliver(with_key=True)
                return OK
            if self.entry_key(0)[0] == 0 or not self.pop():
                self.reset()
                return BEGIN_OF_INDEX
            self.load_page(self.current_page)
            self.current_position = (self.current_position - 1) & 0xFF

    def insert(self, key, record_number):
        """Stores key (KEY_LENGTH bytes) with record_number; DUPLICATE when an
        equal key is stored already. The left half of a split keeps its page,
        the right half takes the next free page, a new root the one after."""
        split = False
        if self.key_counter <= 1:
            self.root = 1
            status = self.search_from_root(key)
        else:
            status = self.search(key)
        if status == OK:
            return DUPLICATE
        pending_left, pending_right = 0, 0
        pending_key = bytes(key)
        pending_record = (record_number & 0xFFFFFF).to_bytes(3, "little")
        self.key_counter = (self.key_counter + 1) & 0xFFFFFF
        position = self.current_position
        while True:
            work = bytearray(self.buffer[:PAGE_SIZE]) + bytearray(ENTRY_SIZE)
            count = work[0]
            offset = entry_offset(position) - 2
            work[offset + ENTRY_SIZE : PAGE_SIZE + ENTRY_SIZE] = work[offset:PAGE_SIZE]
            work[offset : offset + 2] = pending_left.to_bytes(2, "little")
            work[offset + 2 : offset + 2 + KEY_LENGTH] = pending_key
            work[offset + 2 + KEY_LENGTH : offset + 5 + KEY_LENGTH] = pending_record
            work[offset + 5 + KEY_LENGTH : offset + 7 + KEY_LENGTH] = pending_right.to_bytes(2, "little")
            count += 1
            if count <= MAX_ENTRIES:
                work[0] = count
                self.buffer = work[:PAGE_SIZE]
                self.write_page(self.current_page)
                if split:
                    return self.search(key)
                self.current_position, self.cursor_before = position, 0
                return OK
            split = True
            middle = count // 2
            median = entry_offset(middle)
            pending_key = bytes(work[median : median + KEY_LENGTH])
            pending_record = bytes(work[median + KEY_LENGTH : median + KEY_LENGTH + 3])
            pending_left = self.current_page
            work[0] = middle
            self.buffer = work[:PAGE_SIZE]
            self.write_page(self.current_page)
            right_page = self.allocate_page()
            pending_right = right_page
            self.buffer[1:3] = work[median + KEY_LENGTH + 3 : median + ENTRY_SIZE]
            moved = work[median + ENTRY_SIZE : entry_offset(count)]
            self.buffer[3 : 3 + len(moved)] = moved
            self.buffer[0] = count - middle - 1
            self.write_page(right_page)
            if self.pop():
                self.load_page(self.current_page)
                position = self.current_position
            else:
                self.root = self.allocate_page()
                position = 0


# --- key operations of the library over the engine ---------------------------


def blank_padded(key):
    return bytes(key[:64]) + b" " * (64 - min(len(key), 64))


def next_key(tree):
    """Steps forward; the sentinel, which a walk from an unset cursor meets
    first, is skipped."""
    status = tree.next()
    if tree.key_buffer[0] == 0:
        status = tree.next()
    return status


def prev_key(tree):
    status = tree.previous()
    if tree.key_buffer[0] == 0:
        status = BEGIN_OF_INDEX
    return status


def insert_key(tree, key, record_number):
    tree.key_buffer[:] = blank_padded(key)
    return tree.insert(bytes(tree.key_buffer[:KEY_LENGTH]), record_number)


def add_key(tree, record_number, record):
    """Stores the record's key with the next free sequence number of its user key."""
    user_key = build_key(record)
    tree.key_buffer[:] = blank_padded(user_key)
    status = insert_key(tree, user_key + b"\x00\x00", record_number)
    if status != DUPLICATE:
        return status
    tree.key_buffer[:] = blank_padded(user_key + b"\xff\xff")
    status = tree.search(bytes(tree.key_buffer[:KEY_LENGTH]))
    if status != NOT_FOUND:
        return status
    status = prev_key(tree)
    if status != OK:
        return status
    sequence = int.from_bytes(tree.key_buffer[KEY_LENGTH - 2 : KEY_LENGTH], "big", signed=True)
    if sequence >= 32767:
        return DUPLICATE
    return insert_key(tree, user_key + (sequence + 1).to_bytes(2, "big"), record_number)


def walk_record_numbers(tree):
    """Record numbers in the order a walk from the first key to the end delivers them."""
    tree.reset()
    numbers = []
    status = next_key(tree)
    while status == OK:
        numbers.append(tree.record_register)
        status = next_key(tree)
    if status != END_OF_INDEX:
        raise ModelError(f"index walk ended with status {status}")
    return numbers


def walk_engine_keys(tree):
    tree.reset()
    keys = []
    status = next_key(tree)
    while status == OK:
        keys.append(bytes(tree.key_buffer[:KEY_LENGTH]))
        status = next_key(tree)
    return keys


def index_by_insertion(records):
    """The index after every record's key was added in record order."""
    tree = Tree.new_index()
    for number, record in enumerate(records, start=1):
        status = add_key(tree, number, record)
        if status != OK:
            raise ModelError(f"adding the key of record {number} gave status {status}")
    return tree


# --- index build by external sort ---------------------------------------------


def sort_elements(elements):
    """Sorts the list in place on each element's user key, with the library's
    quicksort: middle element as pivot, Hoare partition, the larger part
    waiting on an explicit stack while the smaller one is sorted first.
    Elements with equal keys end up in whatever order this leaves them."""
    area = [None] + elements  # element 0 is the scratch element holding the pivot
    ranges = [(1, len(elements))]
    while ranges:
        low, high = ranges.pop()
        while low < high:
            pivot = area[(low + high) // 2][:USER_KEY_LENGTH]
            i, j = low, high
            while True:
                while area[i][:USER_KEY_LENGTH] < pivot:
                    i += 1
                while area[j][:USER_KEY_LENGTH] > pivot:
                    j -= 1
                if i <= j:
                    area[i], area[j] = area[j], area[i]
                    i += 1
                    j -= 1
                if i > j:
                    break
            if j - low < high - i:
                if i < high:
                    ranges.append((i, high))
                high = j
            else:
                if low < j:
                    ranges.append((low, j))
                low = i
    elements[:] = area[1:]


def run_sizes(record_count, tier):
    """Records per read, elements per run and number of runs of the sort."""
    record_buffer, sort_area, _, _ = MEMORY_TIERS[tier]
    per_read = min(record_buffer // RECORD_LENGTH, record_count)
    capacity = min(sort_area // ELEMENT_SIZE - 1, record_count)
    reads_per_run = capacity // per_read
    if reads_per_run == 0:
        raise ModelError("the sort answers 8: a read does not fit the sort area")
    run_length = per_read * reads_per_run
    run_count = -(-record_count // run_length)
    if run_count > MAX_RUNS:
        raise ModelError("the sort answers 8: too many runs")
    return per_read, run_length, run_count


def make_runs(records, tier):
    """Sorted runs of sort elements (key, suffix 0 0, record number)."""
    if not records:
        raise ModelError("an empty table is not modelled")
    _, run_length, _ = run_sizes(len(records), tier)
    runs = []
    for start in range(0, len(records), run_length):
        run = [
            build_key(record) + b"\x00\x00" + number.to_bytes(3, "little")
            for number, record in enumerate(records[start : start + run_length], start=start + 1)
        ]
        sort_elements(run)
        runs.append(run)
    return runs


def merge_runs(runs):
    """Elements of all runs in key order; among equal keys the lowest-numbered
    run's head goes first. Equal keys are numbered 0, 1, 2 ... in that order,
    counting from a previous key of zero bytes."""
    heads = [(run[0][:USER_KEY_LENGTH], number, 0) for number, run in enumerate(runs) if run]
    heapq.heapify(heads)
    merged = []
    previous_key = bytes(USER_KEY_LENGTH)
    duplicate_count = 0
    while heads:
        key, number, position = heapq.heappop(heads)
        element = runs[number][position]
        if key == previous_key:
            duplicate_count = (duplicate_count + 1) & 0xFFFF
        else:
            duplicate_count = 0
        previous_key = key
        merged.append(key + duplicate_count.to_bytes(2, "big") + element[USER_KEY_LENGTH + 2 :])
        if position + 1 < len(runs[number]):
            heapq.heappush(heads, (runs[number][position + 1][:USER_KEY_LENGTH], number, position + 1))
    return merged


def leaf_pages(entries):
    """Full leaf pages from page 1 on, the sentinel first, the last page
    holding the rest; every child word 0."""
    entries = [bytes(KEY_LENGTH + 3)] + entries
    pages = {}
    for index, start in enumerate(range(0, len(entries), MAX_ENTRIES)):
        chunk = entries[start : start + MAX_ENTRIES]
        page = bytearray(PAGE_SIZE)
        page[0] = len(chunk)
        for position, entry in enumerate(chunk):
            page[entry_offset(position) : entry_offset(position) + KEY_LENGTH + 3] = entry
        pages[index + 1] = page
    return pages


def build_parent_level(pages, first, last):
    """Makes the level above pages first..last in the pages after last: each
    child's last entry moves up into the parent, the child keeping the rest. A
    child left with a single entry hands it up together with its leftmost
    child and stays behind empty. A full parent page points on to the next one
    through the child word right of its last entry. Returns the new level's
    page range."""
    out = last + 1
    count = 0
    parent = bytearray(PAGE_SIZE)
    for child_number in range(first, last + 1):
        child = pages[child_number]
        child_count = child[0]
        if child_count == 0:
            continue
        count += 1
        if count > MAX_ENTRIES:
            parent[0] = MAX_ENTRIES
            put_word(parent, right_child_offset(MAX_ENTRIES - 1), out + 1)
            pages[out] = bytearray(parent)
            out += 1
            count = 1
        last_entry = entry_offset(child_count - 1)
        target = entry_offset(count - 1)
        if child_count > 1:
            parent[target : target + KEY_LENGTH + 3] = child[last_entry : last_entry + KEY_LENGTH + 3]
            put_word(parent, target - 2, child_number)
        else:
            parent[target - 2 : target + KEY_LENGTH + 3] = child[1 : 1 + KEY_LENGTH + 5]
        child[0] = child_count - 1
        child[last_entry:] = bytes(PAGE_SIZE - last_entry)
    parent[0] = count
    put_word(parent, right_child_offset(count - 1), 0)
    tail = entry_offset(count)
    parent[tail:] = bytes(PAGE_SIZE - tail)
    pages[out] = parent
    return last + 1, out


def index_by_sort(records, tier):
    """Root, key counter, next free page and node pages of the sort-built index."""
    pages = leaf_pages(merge_runs(make_runs(records, tier)))
    first, last = 1, len(pages)
    while first < last:
        first, last = build_parent_level(pages, first, last)
    return Tree({number: bytes(page) for number, page in pages.items()}, last, len(records) + 1, last + 1)


# --- the demonstration -----------------------------------------------------------


def switches_of(arguments):
    """The demonstration's switches: found anywhere in the upper-cased command line."""
    line = " ".join(arguments).lstrip(" ").upper()
    return {"/I": "/I" in line, "/DP": "/DP" in line, "/NL": "/NL" in line}


def demonstration_files(records, switches, tier, banner=BANNER_PLACEHOLDER):
    """(catalog.dbf, catalog.dex) as the demonstration leaves them."""
    header_page = new_header_page()
    header_page[BANNER_OFFSET:PAGE_SIZE] = banner
    if switches["/I"]:
        tree = index_by_insertion(records)
    else:
        tree = index_by_sort(records, tier)
    if switches["/DP"]:
        in_key_order = walk_record_numbers(tree)
        deleted = set(in_key_order[1::2])
        records = [record for number, record in enumerate(records, start=1) if number not in deleted]
        tree = index_by_sort(records, tier)
    dex = index_file_bytes(header_page, tree.root, tree.key_counter, tree.next_free, tree.pages)
    return data_file_bytes(records), dex


# --- comparison ------------------------------------------------------------------

HEADER_FIELDS = [
    (0, 1, "format mark"),
    (1, 3, "root page"),
    (3, 6, "key counter"),
    (6, 8, "reserved word"),
    (8, 10, "next free page"),
    (10, 11, "key length"),
    (11, 12, "entries per page"),
    (12, 24, "zero bytes"),
    (24, 128, "key expression"),
    (128, 160, "table-name placeholder"),
    (160, BANNER_OFFSET, "zero bytes"),
    (BANNER_OFFSET, PAGE_SIZE, "banner"),
]


def describe_index_offset(offset):
    page, within = divmod(offset, PAGE_SIZE)
    if page == 0:
        for start, end, name in HEADER_FIELDS:
            if start <= within < end:
                return f"page 0 (header), {name} at byte {within}"
    if within == 0:
        return f"page {page}, entry count"
    if within < 3:
        return f"page {page}, leftmost child"
    entry, inside = divmod(within - 3, ENTRY_SIZE)
    if inside < USER_KEY_LENGTH:
        part = "user key"
    elif inside < KEY_LENGTH:
        part = "duplicate suffix"
    elif inside < KEY_LENGTH + 3:
        part = "record number"
    else:
        part = "right child"
    return f"page {page}, entry {entry} ({part}, byte {inside} of the entry)"


def describe_data_offset(offset):
    if offset < 32:
        return "header"
    if offset < HEADER_LENGTH - 1:
        return f"field descriptor {(offset - 32) // 32 + 1}"
    if offset == HEADER_LENGTH - 1:
        return "header terminator"
    record, inside = divmod(offset - HEADER_LENGTH, RECORD_LENGTH)
    return f"record {record + 1}, byte {inside} (or the end-of-file byte)"


def page_dump(data, page):
    body = data[page * PAGE_SIZE : (page + 1) * PAGE_SIZE]
    if not body:
        return "    (no such page)"
    lines = [f"    count {body[0]}, leftmost child {get_word(body, 1)}"]
    for position in range(min(body[0], MAX_ENTRIES)):
        offset = entry_offset(position)
        key = body[offset : offset + USER_KEY_LENGTH]
        lines.append(
            f"    {position:2}: {key!r} suffix {int.from_bytes(body[offset + 8 : offset + 10], 'big')}"
            f" record {int.from_bytes(body[offset + 10 : offset + 13], 'little')}"
            f" right child {get_word(body, offset + 13)}"
        )
    return "\n".join(lines)


def first_difference(expected, actual, ignored=()):
    for offset in range(min(len(expected), len(actual))):
        if offset not in ignored and expected[offset] != actual[offset]:
            return offset
    if len(expected) != len(actual):
        return min(len(expected), len(actual))
    return None


def compare(name, expected, actual, describe, ignored=(), dump=None):
    offset = first_difference(expected, actual, ignored)
    if offset is None:
        return True
    print(f"{name}: first difference at offset {offset}: {describe(offset)}")
    print(f"  expected {len(expected)} bytes, found {len(actual)} bytes")
    print(f"  expected bytes there: {expected[offset:offset + 16].hex(' ')}")
    print(f"  found bytes there:    {actual[offset:offset + 16].hex(' ')}")
    if dump is not None and offset >= PAGE_SIZE:
        page = offset // PAGE_SIZE
        print(f"  expected page {page}:\n{dump(expected, page)}")
        print(f"  found page {page}:\n{dump(actual, page)}")
    return False


# --- checks of the model on cases laid out by hand --------------------------------


def sample_records(keys):
    return [b" " + key.ljust(USER_KEY_LENGTH) + b"X" * 31 for key in keys]


def selfcheck():
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    def entry_counts(tree):
        return [tree.pages[number][0] for number in sorted(tree.pages)]

    # 100 records: leaves of 33, 33, 33 and 2 entries, whose last entries move up
    # into one parent page.
    records = sample_records([b"K%05d" % ((n * 7919) % 100) for n in range(100)])
    tree = index_by_sort(records, 1)
    check(entry_counts(tree) == [32, 32, 32, 1, 4], f"100-record sort layout {entry_counts(tree)}")
    check((tree.root, tree.key_counter, tree.next_free) == (5, 101, 6), "100-record sort header")
    check(walk_engine_keys(tree) == sorted(walk_engine_keys(tree)), "100-record sort walk order")

    # One record: a single leaf holding the sentinel and the key.
    tree = index_by_sort(sample_records([b"ONLY0001"]), 1)
    check((tree.root, tree.key_counter, tree.next_free, entry_counts(tree)) == (1, 2, 2, [2]), "one record")

    # Equal keys are numbered in merge order; a later insertion takes the next number.
    tree = index_by_sort(sample_records([b"SAME0001"] * 3), 1)
    check([key[8:] for key in walk_engine_keys(tree)] == [b"\0\0", b"\0\1", b"\0\2"], "sort suffixes")
    add_key(tree, 4, sample_records([b"same0001"])[0])
    check([key[8:] for key in walk_engine_keys(tree)][-1] == b"\0\3", "suffix after the sort")

    # The 33rd key splits the root leaf: 17 entries stay on page 1, 16 move to
    # page 2, the median becomes the single entry of root page 3.
    tree = index_by_insertion(sample_records([b"P%07d" % n for n in range(33)]))
    check(entry_counts(tree) == [17, 16, 1], f"first split {entry_counts(tree)}")
    check((tree.root, tree.key_counter, tree.next_free) == (3, 34, 4), "first split header")
    check(bytes(tree.key_buffer[:8]) == b"P0000032" and tree.cursor_before == 0, "cursor after split")

    # Three levels of insertion with many duplicates, walked both ways.
    keys = [b"D%03d" % ((n * 37) % 300 // 3) for n in range(3000)]
    tree = index_by_insertion(sample_records(keys))
    forward = walk_engine_keys(tree)
    check(forward == sorted(forward) and len(forward) == 3000, "insertion walk order")
    check(len(set(forward)) == 3000, "distinct engine keys")
    backward = []
    tree.key_buffer[:] = blank_padded(b"\xff\xff\xff\xff")
    status = tree.search(bytes(tree.key_buffer[:KEY_LENGTH]))
    while prev_key(tree) == OK:
        backward.append(bytes(tree.key_buffer[:KEY_LENGTH]))
    check(status == NOT_FOUND and backward == forward[::-1], "backward walk")

    # Several runs and three levels built by the sort.
    keys = [b"S%05d" % ((n * 7919) % 2500 // 2) for n in range(6000)]
    records = sample_records(keys)
    check(run_sizes(len(records), 1)[2] == 2 and run_sizes(len(records), 4)[2] == 7, "run counts")
    for tier in (1, 4):
        tree = index_by_sort(records, tier)
        walked = walk_engine_keys(tree)
        check(walked == sorted(walked) and len(walked) == 6000, f"tier {tier} walk order")
        check(len(set(walked)) == 6000, f"tier {tier} distinct engine keys")

    # The sort area of tier 4 holds 944 elements of 13 bytes besides its scratch element.
    check(run_sizes(5000, 4)[1] == 944 // 102 * 102, "tier 4 sort capacity")

    # The quicksort orders keys; equal keys keep no particular order.
    import random

    generator = random.Random(7)
    elements = [bytes([65 + generator.randrange(3)]) * 8 + b"\0\0" + n.to_bytes(3, "little") for n in range(500)]
    sorted_copy = list(elements)
    sort_elements(sorted_copy)
    check([e[:8] for e in sorted_copy] == sorted(e[:8] for e in elements), "quicksort order")
    check(sorted(sorted_copy) == sorted(elements), "quicksort keeps every element")

    for failure in failures:
        print(f"reference model self-check failed: {failure}")
    if not failures:
        print("reference model self-check passed")
    return 0 if not failures else 1


# --- command line ----------------------------------------------------------------


def parse_arguments(arguments):
    tier = 1
    rest = []
    index = 0
    while index < len(arguments):
        if arguments[index] == "--tier":
            tier = int(arguments[index + 1])
            index += 2
            continue
        rest.append(arguments[index])
        index += 1
    if tier not in MEMORY_TIERS:
        raise SystemExit(f"unknown memory tier {tier}")
    return tier, rest


def main(arguments):
    if arguments[:1] == ["selfcheck"]:
        return selfcheck()
    if len(arguments) < 3 or arguments[0] not in ("compare", "write"):
        print(__doc__, file=sys.stderr)
        return 2
    command, input_path, directory = arguments[:3]
    tier, switch_words = parse_arguments(arguments[3:])
    switches = switches_of(switch_words)
    records = read_input_records(input_path)
    dbf_path = os.path.join(directory, "catalog.dbf")
    dex_path = os.path.join(directory, "catalog.dex")
    if command == "write":
        dbf, dex = demonstration_files(records, switches, tier)
        with open(dbf_path, "wb") as handle:
            handle.write(dbf)
        with open(dex_path, "wb") as handle:
            handle.write(dex)
        return 0
    try:
        with open(dbf_path, "rb") as handle:
            actual_dbf = handle.read()
        with open(dex_path, "rb") as handle:
            actual_dex = handle.read()
    except OSError as error:
        print(f"cannot read the files to compare: {error}")
        return 1
    banner = actual_dex[BANNER_OFFSET:PAGE_SIZE]
    if len(banner) != len(BANNER_PLACEHOLDER):
        banner = BANNER_PLACEHOLDER
    dbf, dex = demonstration_files(records, switches, tier, banner)
    same_dbf = compare("catalog.dbf", dbf, actual_dbf, describe_data_offset, ignored=(1, 2, 3))
    same_dex = compare("catalog.dex", dex, actual_dex, describe_index_offset, dump=page_dump)
    return 0 if same_dbf and same_dex else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
