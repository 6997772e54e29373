// Removes the signed-in user's copies of service data from velkin.db (sign-out, user switch).
// detected_meetings belongs to this computer, not to a user, and stays.

export const WIPED_TABLES = [
  'ask_velkin_messages',
  'ask_velkin_sessions',
  'recording_details',
  'recordings',
  'meetings',
  'upload_queue',
  'local_recordings',
  'cache_entries',
] as const;

export interface Executor {
  execute(query: string, values?: unknown[]): Promise<unknown>;
}

/** Empties the tables in order; the first failure stops the rest and is passed on. */
export async function wipeLocalTables(db: Executor): Promise<void> {
  for (const table of WIPED_TABLES) await db.execute(`DELETE FROM ${table}`);
}
