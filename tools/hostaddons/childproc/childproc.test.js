// childproc under `node --test`, with targets this test starts (childproc_test_helper); nothing
// else is signalled. CHILDPROC_ADDON and CHILDPROC_HELPER name the built add-on and helper.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

const addon = require(process.env.CHILDPROC_ADDON);
const helper = process.env.CHILDPROC_HELPER;

// Starts the helper and resolves once it printed its first line; `lines` collects what it prints.
function start(args, options = {}) {
  const child = spawn(helper, args, { stdio: ['ignore', 'pipe', 'inherit'], ...options });
  const state = { child, text: '', exited: null, closed: null };
  state.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  state.closed = new Promise((resolve) => child.once('close', resolve));
  child.stdout.setEncoding('utf8');
  const ready = new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      state.text += chunk;
      if (state.text.includes('\n')) resolve();
    });
    child.once('exit', () => reject(new Error(`helper ${args[0]} ended early: ${state.text}`)));
  });
  return ready.then(() => state);
}

function terminate(pid, timeout) {
  return new Promise((resolve) => addon.safeTerminate(pid, timeout, resolve));
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

test('argument errors are TypeErrors thrown before anything is queued', () => {
  // pid 0 is refused by the terminate step itself, so a missing check cannot signal anyone.
  const cb = () => assert.fail('callback of a refused call');
  const cases = [
    [[], 'pid required'],
    [['1'], 'pid must be an integer'],
    [[1.5], 'pid must be an integer'],
    [[2 ** 31], 'pid must be an integer'],
    [[NaN], 'pid must be an integer'],
    [[-0], 'pid must be an integer'],
    [[0], 'timeout is required'],
    [[0, 1.5], 'timeout must be an integer'],
    [[0, '200'], 'timeout must be an integer'],
    [[0, undefined, cb], 'timeout must be an integer'],
    [[0, 200], 'callback must be a function'],
    [[0, 200, {}], 'callback must be a function'],
    [[0, 200, 'cb'], 'callback must be a function'],
  ];
  for (const [args, message] of cases) {
    assert.throws(() => addon.safeTerminate(...args), { name: 'TypeError', message }, JSON.stringify(args));
  }
  const eventCases = [
    [[], 'event name required'],
    [[5], 'event name must be a string'],
    [[new String('OCSShutdownEvent')], 'event name must be a string'],
    [[undefined], 'event name must be a string'],
  ];
  for (const [args, message] of eventCases) {
    assert.throws(() => addon.setTerminateEvent(...args), { name: 'TypeError', message }, String(args[0]));
  }
});

test('refused pids give EINVAL (18), the host itself EPERM (50)', async () => {
  const reaped = spawn('/bin/true');
  await new Promise((resolve) => reaped.once('exit', resolve));
  // Thread ids share the pid space; one of the host's own threads names no process of its own.
  const thread = Number(fs.readdirSync('/proc/self/task').find((t) => Number(t) !== process.pid));
  const cases = [
    ['pid 0', 0, 18],
    ['pid -1', -1, 18],
    ['a negative pid', -process.pid, 18],
    ['a reaped pid', reaped.pid, 18],
    ['the host pid', process.pid, 50],
    ['a thread of the host', thread, 18],
  ];
  for (const [what, pid, errno] of cases) {
    let during = true;
    const pending = terminate(pid, 100);
    during = false;
    const err = await pending;
    assert.equal(during, false);
    assert.ok(err instanceof Error, what);
    assert.equal(err.errno, errno, what);
  }
});

test('error object: errno the libuv number, code and message its name, no syscall or path', async () => {
  const err = await terminate(0, 0);
  assert.equal(err.code, 'EINVAL');
  assert.equal(err.message, 'EINVAL');
  assert.equal(err.errno, 18);
  assert.equal('syscall' in err, false);
  assert.equal('path' in err, false);
});

test('a detached target that ends on SIGINT gives null', async () => {
  for (const timeout of [5000, -1]) {
    const t = await start(['sigint-exit'], { detached: true });
    const err = await new Promise((resolve) => addon.safeTerminate(t.child.pid, timeout, resolve, 'extra argument'));
    assert.equal(err, null, `timeout ${timeout}`);
    assert.equal((await t.exited).signal, 'SIGINT');
  }
});

test('a target that ignores SIGINT gives ETIMEDOUT (40) after 200 ms and keeps running', async () => {
  const t = await start(['sigint-ignore'], { detached: true });
  const began = Date.now();
  const err = await terminate(t.child.pid, 200);
  assert.ok(Date.now() - began >= 190);
  assert.equal(err.errno, 40);
  assert.equal(err.code, 'ETIMEDOUT');
  assert.ok(alive(t.child.pid), 'the target must be left running');
  t.child.kill('SIGKILL');
  await t.exited;
});

test('two slow terminations wait side by side', async () => {
  const targets = await Promise.all([0, 1].map(() => start(['sigint-ignore'], { detached: true })));
  const began = Date.now();
  const errors = await Promise.all(targets.map((t) => terminate(t.child.pid, 600)));
  assert.deepEqual(errors.map((e) => e.errno), [40, 40]);
  assert.ok(Date.now() - began < 1100, 'the second wait queued behind the first');
  for (const t of targets) t.child.kill('SIGKILL');
  await Promise.all(targets.map((t) => t.exited));
});

test('a group leader and its child both get SIGINT', async () => {
  const t = await start(['group'], { detached: true });
  assert.equal(await terminate(t.child.pid, 5000), null);
  await t.closed;  // the child holds the pipe until it has written its line too
  const lines = t.text.split('\n').filter((l) => l.endsWith('SIGINT')).sort();
  assert.deepEqual(lines, ['child SIGINT', 'leader SIGINT']);
});

// A host of its own (own process group, a SIGINT handler) that terminates a child in its own
// group and then asks for its own pid: only the target may get SIGINT.
test("the host's group is never signalled and its SIGINT handling is left alone", async () => {
  const host = spawn(process.execPath, [path.join(__dirname, 'childproc_subhost.js'), 'group'], {
    detached: true,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  host.stdout.setEncoding('utf8');
  host.stdout.on('data', (c) => (out += c));
  const { code } = await new Promise((resolve) => host.once('exit', (c, s) => resolve({ code: c, signal: s })));
  assert.equal(code, 0, out);
  assert.deepEqual(JSON.parse(out), { target: null, targetSignal: 'SIGINT', self: 50, sigintsBefore: 0, sigintsAfter: 1 });
});

test('an exception thrown by the callback reaches the host as an uncaught exception', async () => {
  const host = spawn(process.execPath, [path.join(__dirname, 'childproc_subhost.js'), 'throw'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  host.stdout.setEncoding('utf8');
  host.stdout.on('data', (c) => (out += c));
  const code = await new Promise((resolve) => host.once('exit', resolve));
  assert.equal(code, 0);
  assert.equal(out, 'uncaught boom\n');
});

function leftInShm(name) {
  const suffix = `.${process.getuid()}.${name}`;
  return fs.readdirSync('/dev/shm').filter((f) => f.endsWith(suffix));
}

test('setTerminateEvent of a missing name throws ENOENT (34) and leaves nothing behind', () => {
  const name = `childproc-missing-${process.pid}`;
  assert.throws(() => addon.setTerminateEvent(name), (e) => e.errno === 34 && e.code === 'ENOENT');
  assert.deepEqual(leftInShm(name), []);
});

test('an event a helper made is set and its waiter wakes', async () => {
  for (const [kind, after] of [
    ['manual', 'set'],
    ['auto', 'unset'],
  ]) {
    const name = `childproc-event-${process.pid}-${kind}`;
    const t = await start(['event', name, kind]);
    assert.equal(t.text, 'ready\n');
    addon.setTerminateEvent(name, 'extra argument');
    assert.equal((await t.exited).code, 0, t.text);
    await t.closed;
    assert.equal(t.text, `ready\nwoke\n${after}\n`, kind);
    assert.deepEqual(leftInShm(name), [], 'the maker removes the name when it ends');
  }
});
