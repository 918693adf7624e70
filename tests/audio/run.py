#!/usr/bin/env python3
"""A scripted offline game with --audio-out: the mixer's output must carry sound around every sound the
game started (eating, the player's death, the button click) and be silent everywhere else.
Usage: run.py CLIENT OUT_DIR    (writes game.wav, trace.jsonl and envelope.png there)"""
import os, struct, subprocess, sys, wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'scripts'))
import audio_envelope  # noqa: E402

def main(client, out):
    os.makedirs(out, exist_ok=True)
    data = os.path.join(out, 'data')
    os.makedirs(data, exist_ok=True)
    for f in os.listdir(data):
        os.remove(os.path.join(data, f))
    script = os.path.join(out, 'script.txt')
    with open(script, 'w') as f:
        # Play offline (1280x720), then let the snake run straight on until something kills it or the
        # arena's edge does.
        f.write('at 1000 tap 523 528\n')
    wav, trace = os.path.join(out, 'game.wav'), os.path.join(out, 'trace.jsonl')
    subprocess.run([client, '--headless', '--size', '1280x720', '--data-dir', data, '--seed', '3', '--step-ms', '16',
                    '--script', script, '--quit-after-ms', '150000', '--log', os.path.join(out, 'log.txt'),
                    '--trace', trace, '--audio-out', wav], check=True, timeout=240)
    audio_envelope.main(wav, os.path.join(out, 'envelope.png'), trace)

    rate, samples = audio_envelope.read_wav(wav)
    win = rate // 100  # 10 ms
    env = audio_envelope.rms_windows(samples, win)
    events = audio_envelope.trace_events(trace)
    names = [n for _, n in events]
    ok = True
    def check(good, what):
        nonlocal ok
        ok = ok and good
        print(('ok   ' if good else 'FAIL ') + what)

    check(abs(len(samples) / rate - 150) < 0.5, 'the file covers the run (%.2f s)' % (len(samples) / rate))
    check(max(abs(x) for x in samples) < 32767, 'nothing clips')
    check('eat' in names and names.count('death') == 1 and 'click' in names,
          'the game ate, died once and clicked (%d eat, %d death, %d click)' %
          (names.count('eat'), names.count('death'), names.count('click')))
    check('boost' not in names, 'no boosting in this game')

    def loudest(t0, t1):
        a, b = max(0, int(t0 * 100)), min(len(env), int(t1 * 100) + 1)
        return max(env[a:b], default=0)
    quiet = [(t, n) for t, n in events if loudest(t - 0.02, t + 0.1) < 300]
    check(not quiet, 'sound within 100 ms of every event' + (': none at %s' % quiet[:5] if quiet else ''))
    # Each clip is over within 1 s (the death's is the longest, 0.9 s).
    busy = [False] * len(env)
    for t, _ in events:
        for i in range(max(0, int((t - 0.05) * 100)), min(len(env), int((t + 1.0) * 100))):
            busy[i] = True
    loud_idle = [i / 100 for i, (r, b) in enumerate(zip(env, busy)) if not b and r > 2]
    idle = busy.count(False) / 100
    check(idle > 20 and not loud_idle, 'silence away from the events (%.1f s of it)%s' %
          (idle, ', but sound at %s s' % loud_idle[:5] if loud_idle else ''))
    death = [t for t, n in events if n == 'death']
    if death:
        check(loudest(death[0], death[0] + 0.5) > 1500, 'the death is loud enough to hear (%.0f RMS)' %
              loudest(death[0], death[0] + 0.5))
    print('audio ok' if ok else 'audio checks fail; files in ' + out)
    return 0 if ok else 1

if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
