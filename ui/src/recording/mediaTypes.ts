// Media types of recordings and the extensions of their stored files.

const EXTENSIONS: Record<string, string> = {
  'audio/webm': 'webm',
  'audio/ogg': 'ogg',
  'audio/mp4': 'm4a',
  'audio/mpeg': 'mp3',
  'audio/wav': 'wav',
  'audio/x-wav': 'wav',
  'audio/aac': 'aac',
  'audio/flac': 'flac',
  'audio/x-m4a': 'm4a',
  'audio/x-aiff': 'aiff',
  'audio/x-caf': 'caf',
  'audio/x-ms-wma': 'wma',
  'video/mp4': 'mp4',
  'video/quicktime': 'mov',
  'video/webm': 'webm',
  'video/x-m4v': 'm4v',
  'video/x-matroska': 'mkv',
  'video/avi': 'avi',
};

export function extensionForMediaType(mediaType: string): string {
  return EXTENSIONS[mediaType] ?? 'wav';
}

const UPLOAD_TYPES: Record<string, string> = {
  'video/mp4': 'audio/mp4',
  'video/webm': 'audio/webm',
  'video/quicktime': 'audio/mp4',
  'video/x-m4v': 'audio/mp4',
};

/** The media type an imported file is uploaded with. */
export function uploadMediaType(mediaType: string): string {
  const base = mediaType.toLowerCase().split(';')[0].trim();
  return UPLOAD_TYPES[base] ?? base;
}
