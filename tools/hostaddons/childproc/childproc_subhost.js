// A host process for childproc's tests that must look at the host itself. Run with `node
// childproc_subhost.js group|throw`; prints one JSON line (group) or what the host caught (throw).
'use strict';
const { spawn } = require('node:child_process');
const addon = require(process.env.CHILDPROC_ADDON);

function terminate(pid, timeout) {
  return new Promise((resolve) => addon.safeTerminate(pid, timeout, resolve));
}

async function group() {
  let sigints = 0;
  process.on('SIGINT', () => sigints++);
  // Not detached: the target is in this host's own process group.
  const target = spawn(process.env.CHILDPROC_HELPER, ['sigint-exit'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => target.once('exit', (code, signal) => resolve(signal)));
  await new Promise((resolve) => target.stdout.once('data', resolve));
  const err = await terminate(target.pid, 5000);
  const targetSignal = await exited;
  const self = await terminate(process.pid, 0);
  await new Promise((resolve) => setTimeout(resolve, 100));
  const sigintsBefore = sigints;
  process.kill(process.pid, 'SIGINT');
  await new Promise((resolve) => setTimeout(resolve, 200));
  const result = { target: err && err.errno, targetSignal, self: self && self.errno, sigintsBefore, sigintsAfter: sigints };
  process.stdout.write(JSON.stringify(result) + '\n');
}

function throwing() {
  process.on('uncaughtException', (e) => {
    process.stdout.write(`uncaught ${e.message}\n`);
    process.exit(0);
  });
  addon.safeTerminate(0, 0, () => {
    throw new Error('boom');
  });
}

if (process.argv[2] === 'group') group();
else if (process.argv[2] === 'throw') throwing();
else process.exit(2);
