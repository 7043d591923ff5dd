// CPU time and memory of a process and all its descendants, read from /proc.
import { readFileSync, readdirSync } from 'node:fs';

/** The process `rootPid` and all its descendants. */
export function processTree(rootPid) {
  const byParent = new Map();
  for (const entry of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      byParent.set(parent, [...(byParent.get(parent) ?? []), Number(entry)]);
    } catch {
      // gone meanwhile
    }
  }
  const all = [rootPid];
  for (let i = 0; i < all.length; i++) all.push(...(byParent.get(all[i]) ?? []));
  return all;
}

/** The name and the user plus system CPU time (clock ticks) in a line of /proc's `stat`. */
function parseStat(stat) {
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return {
    name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
    ticks: Number(fields[11]) + Number(fields[12]),
  };
}

/** User plus system CPU time of the processes, in clock ticks (1/100 s). */
export function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      total += parseStat(readFileSync(`/proc/${pid}/stat`, 'utf8')).ticks;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

/**
 * CPU time of the processes' threads in clock ticks, by "process: thread"; threads of one name
 * (a renderer's workers) count together.
 */
export function threadTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    try {
      const process = parseStat(readFileSync(`/proc/${pid}/stat`, 'utf8')).name;
      for (const task of readdirSync(`/proc/${pid}/task`)) {
        const thread = parseStat(readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8'));
        const name = `${process}: ${thread.name === process ? '(main)' : thread.name}`;
        ticks.set(name, (ticks.get(name) ?? 0) + thread.ticks);
      }
    } catch {
      // gone meanwhile
    }
  }
  return ticks;
}

/**
 * Resident (RSS) and proportional (PSS) memory of the processes, in MB; `anon` is the
 * anonymous and shared-memory part of PSS, which other programs' use of the same
 * libraries does not move.
 */
export function memory(pids) {
  let rss = 0;
  let pss = 0;
  let anon = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      anon += Number(/^Pss_Anon:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      anon += Number(/^Pss_Shmem:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return { rss: rss / 1024, pss: pss / 1024, anon: anon / 1024 };
}
