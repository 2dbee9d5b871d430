"""Prints mlx-lm's CPU decode speed (tokens/s) on a model folder: one prompt token, two decoded."""
import sys
import time
from pathlib import Path

import mlx.core as mx
from mlx_lm.models.cache import make_prompt_cache
from mlx_lm.utils import load_model

mx.set_default_device(mx.cpu)
model, _ = load_model(Path(sys.argv[1]))
cache = make_prompt_cache(model)
logits = model(mx.array([[13]]), cache=cache)
token = mx.argmax(logits[0, -1])
mx.eval(token)
start = time.perf_counter()
steps = 2
for _ in range(steps):
    logits = model(token.reshape(1, 1), cache=cache)
    token = mx.argmax(logits[0, -1])
    mx.eval(token)
print(steps / (time.perf_counter() - start))
