import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { ActivatedRoute } from '@angular/router';
import { map } from 'rxjs';

/** Minimal features page: reads the project id from the parent route. */
@Component({
  selector: 'app-features',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<section class="features" [attr.data-project-id]="projectId()"></section>`,
})
export class FeaturesComponent {
  readonly projectId = toSignal(inject(ActivatedRoute).parent!.paramMap.pipe(map((p) => p.get('id'))));
}
