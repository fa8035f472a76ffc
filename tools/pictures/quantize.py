"""Reduces a true-colour picture to a fixed number of 6-bit palette colours, every one of them used.

Entry 0 is always black. The rest come from a median cut refined by k-means, then sorted by
brightness. Everything is deterministic: no random seeds, stable sorts only.
"""
import numpy as np

# Channel weights of the colour distance: the eye cares most about green, least about blue.
WEIGHTS = np.array([3.0, 4.0, 2.0])


def _distances(pixels, centres):
    diff = pixels[:, None, :] - centres[None, :, :]
    return (diff * diff * WEIGHTS).sum(axis=2)


def _assign(pixels, centres):
    out = np.empty(len(pixels), dtype=np.int32)
    err = np.empty(len(pixels))
    for start in range(0, len(pixels), 16384):
        d = _distances(pixels[start:start + 16384], centres)
        out[start:start + 16384] = d.argmin(axis=1)
        err[start:start + 16384] = d.min(axis=1)
    return out, err


def _median_cut(pixels, count):
    boxes = [pixels]
    while len(boxes) < count:
        # Split the box with the largest weighted spread along its widest channel.
        spreads = [((b.max(axis=0) - b.min(axis=0)) * np.sqrt(WEIGHTS)).max() * np.sqrt(len(b))
                   if len(b) > 1 else -1.0 for b in boxes]
        k = int(np.argmax(spreads))
        box = boxes.pop(k)
        channel = int(np.argmax((box.max(axis=0) - box.min(axis=0)) * np.sqrt(WEIGHTS)))
        order = np.argsort(box[:, channel], kind="stable")
        half = len(box) // 2
        boxes[k:k] = [box[order[:half]], box[order[half:]]]
    return np.array([b.mean(axis=0) for b in boxes])


def quantize(rgb, colours):
    """rgb: float (h, w, 3) in 0..1. Returns (indices uint8 (h, w), palette list of 6-bit triples)."""
    h, w, _ = rgb.shape
    pixels = np.clip(rgb.reshape(-1, 3) * 63.0, 0.0, 63.0)
    free = colours - 1  # entry 0 is black
    centres = _median_cut(pixels, free)
    black = np.zeros((1, 3))
    for _ in range(24):
        labels, _ = _assign(pixels, np.vstack([black, centres]))
        for k in range(free):
            members = pixels[labels == k + 1]
            if len(members):
                centres[k] = members.mean(axis=0)

    palette = np.clip(np.rint(centres), 0, 63)
    for _ in range(200):
        table = np.vstack([black, palette])
        labels, err = _assign(pixels, table)
        counts = np.bincount(labels, minlength=colours)
        unused = [k for k in range(1, colours) if counts[k] == 0]
        if counts[0] == 0:
            # Black must be present: give it the darkest pixel.
            darkest = int(np.argmin(pixels.sum(axis=1)))
            labels[darkest] = 0
            counts = np.bincount(labels, minlength=colours)
        if not unused:
            break
        # Move each unused entry onto the worst-served pixel, away from colours already present.
        for k in unused:
            worst = int(np.argmax(err))
            palette[k - 1] = np.clip(np.rint(pixels[worst]), 0, 63)
            err[np.abs(pixels - pixels[worst]).max(axis=1) < 2.0] = 0
    else:
        raise RuntimeError("could not put every palette entry to use")

    table = np.vstack([black, palette]).astype(np.int64)
    # Sort by brightness so neighbouring indices look alike; black stays first.
    luma = table @ np.array([299, 587, 114])
    order = [0] + sorted(range(1, colours), key=lambda k: (luma[k], tuple(table[k])))
    remap = np.empty(colours, dtype=np.int64)
    remap[order] = np.arange(colours)
    indices = remap[labels].reshape(h, w).astype(np.uint8)
    entries = [tuple(int(c) for c in table[k]) for k in order]
    counts = np.bincount(indices.ravel(), minlength=colours)
    assert (counts > 0).all(), "an entry is unused"
    return indices, entries
