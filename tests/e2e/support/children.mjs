// Every process a flow starts ends with the flow's file, also when the runner cuts the file short: a timeout
// ends the file with SIGTERM and skips the tests' own clean-up, and a child left running would keep the
// runner waiting on its output for good and hold names on the session bus that the next files need.
const running = new Map();

// `child` is killed (with its process group when `group`) if the file is ended before the child has exited.
export function endWithTheFile(child, { group = false } = {}) {
  running.set(child, group);
  child.once('exit', () => running.delete(child));
  return child;
}

process.once('SIGTERM', () => {
  for (const [child, group] of running) {
    try {
      process.kill(group ? -child.pid : child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  process.exit(143);
});
