// Default titles of recordings and titles made from imported file names.

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sept', 'Oct', 'Nov', 'Dec'];

export function daySuffix(day: number): string {
  if (day >= 11 && day <= 13) return 'th';
  switch (day % 10) {
    case 1:
      return 'st';
    case 2:
      return 'nd';
    case 3:
      return 'rd';
    default:
      return 'th';
  }
}

const two = (n: number) => String(n).padStart(2, '0');

/** "Conversation on Sept 1st at 09:05" (local time). */
export function defaultRecordingTitle(date: Date): string {
  const day = date.getDate();
  return `Conversation on ${MONTHS[date.getMonth()]} ${day}${daySuffix(day)} at ${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** "weekly_sync-notes.final.m4a" -> "Imported: Weekly Sync Notes Final". */
export function importedTitle(fileName: string): string {
  const words = fileName
    .replace(/\.[^./]*$/, '')
    .replace(/[_\-.]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim()
    .split(' ')
    .filter(Boolean)
    .map((w) => w[0].toUpperCase() + w.slice(1).toLowerCase());
  const title = words.join(' ');
  const lower = title.toLowerCase();
  return lower.includes('imported') || lower.includes('recording') ? title : `Imported: ${title}`;
}
