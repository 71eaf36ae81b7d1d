import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { ActivatedRoute } from '@angular/router';
import { map } from 'rxjs';

/** Minimal board page: reads the project id from the parent route. */
@Component({
  selector: 'app-kanban',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<section class="kanban" [attr.data-project-id]="projectId()"></section>`,
})
export class KanbanComponent {
  readonly projectId = toSignal(inject(ActivatedRoute).parent!.paramMap.pipe(map((p) => p.get('id'))));
}
