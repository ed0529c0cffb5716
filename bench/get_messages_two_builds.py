#!/usr/bin/env python3
"""`get_messages` of a chat of 2,000 and of 20,000 messages through norvala-headless, two builds
side by side (this one and an older one), alternating A B A B. Each run is a fresh process, so
the figures hold after a restart; the host answering a trivial command is measured too, to
subtract its start-up. Prints CPU seconds (user + sys) per figure, the medians and the ratios.

    python3 bench/get_messages_two_builds.py NEW_HEADLESS OLD_HEADLESS [ROUNDS]
"""
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile

new_host, old_host = sys.argv[1], sys.argv[2]
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
answer = "Ответ модели с кодом `x = 1` и пояснением. " * 12
meta = json.dumps({"model": "qwen2.5:7b", "pipeline": None, "prompt_tokens": 1380, "stopped": False,
                   "tokens": 412, "tools": [], "tps": 41.7}, separators=(",", ":"))


def environment(home):
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_CACHE_HOME=f"{home}/cache")
    os.makedirs(home, exist_ok=True)
    return env


def cpu_of(host, request, env):
    """CPU seconds of one whole run answering `request`."""
    with tempfile.TemporaryFile() as stdin:
        stdin.write((json.dumps(request) + "\n").encode())
        stdin.seek(0)
        child = subprocess.Popen([host], stdin=stdin, stdout=subprocess.DEVNULL, env=env)
        _, status, usage = os.wait4(child.pid, 0)
        if status != 0:
            sys.exit(f"{host} ended with status {status}")
        return usage.ru_utime + usage.ru_stime


with tempfile.TemporaryDirectory() as work:
    homes = {}
    for rows in (2_000, 20_000):
        home = f"{work}/{rows}"
        env = environment(home)
        cpu_of(new_host, {"id": 1, "cmd": "get_settings", "args": {}}, env)  # makes the database
        db = sqlite3.connect(f"{home}/data/app.norvala.desktop/norvala.db")
        chat = db.execute("INSERT INTO chats(title,created_at,updated_at) VALUES('long',1,1)").lastrowid
        for i in range(rows // 2):
            db.execute("INSERT INTO messages(chat_id,role,content,thinking,images,meta,created_at) "
                       "VALUES(?,?,?,?,?,?,?)", (chat, "user", f"Вопрос {i}", "", "[]", "null", 2 * i))
            db.execute("INSERT INTO messages(chat_id,role,content,thinking,images,meta,created_at) "
                       "VALUES(?,?,?,?,?,?,?)", (chat, "assistant", answer, "размышления", "[]", meta, 2 * i + 1))
        db.commit()
        db.close()
        homes[rows] = (env, chat)

    figures = {}
    for rows, (env, chat) in homes.items():
        for name, request in (("start-up", {"id": 1, "cmd": "get_settings", "args": {}}),
                              ("get_messages", {"id": 1, "cmd": "get_messages", "args": {"chatId": chat}})):
            new, old = [], []
            for _ in range(rounds):
                new.append(cpu_of(new_host, request, env))
                old.append(cpu_of(old_host, request, env))
            figures[(rows, name)] = (statistics.median(new), statistics.median(old))
            print(f"{rows} rows, {name}: this build {figures[(rows, name)][0]:.4f} s, "
                  f"older build {figures[(rows, name)][1]:.4f} s")

    def net(rows, side):
        return figures[(rows, "get_messages")][side] - figures[(rows, "start-up")][side]

    for side, label in ((0, "this build"), (1, "older build")):
        print(f"{label}: net {net(2_000, side):.4f} s for 2,000 rows, {net(20_000, side):.4f} s for 20,000, "
              f"growth {net(20_000, side) / net(2_000, side):.2f}x")
    print(f"20,000 rows, net: this build / older build = {net(20_000, 0) / net(20_000, 1):.2f}")
