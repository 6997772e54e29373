// The local database through the SQL facility. Values are always passed separately from the
// statement ($1, $2, ...), never written into it.
import { invoke } from '../index';

export const APP_DATABASE = 'sqlite:velkin.db';

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

export class Database {
  private constructor(readonly path: string) {}

  static async load(path: string = APP_DATABASE): Promise<Database> {
    const loaded = await invoke<string>('plugin:sql|load', { db: path });
    return new Database(loaded);
  }

  async execute(query: string, values: unknown[] = []): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>('plugin:sql|execute', {
      db: this.path,
      query,
      values,
    });
    return { rowsAffected, lastInsertId };
  }

  async select<T = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<T[]> {
    return invoke<T[]>('plugin:sql|select', { db: this.path, query, values });
  }

  async close(): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: this.path });
  }
}
