import { Injectable } from '@angular/core';

import type { StreamEvent } from './stream-event';
import { parseStreamLine } from './stream-parser';

/** Turns one line of the Claude tool's stream-json output into a StreamEvent. */
@Injectable({ providedIn: 'root' })
export class ClaudeStreamParser {
  /** Never throws: a line it cannot accept becomes a "parse_error" event. */
  parseLine(line: string): StreamEvent {
    return parseStreamLine(line);
  }
}
