// The panel window's page against the reference pet service, with the page side of the bridge
// answered by a test host (as in panel.test.ts).
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { approveSignIn, freePort, PetService } from '../pet-service';
import { TestHost } from './test-host';

/** The cloud endpoint the front end was built with. */
const CLOUD_PORT = 18790;

export interface PanelWindow {
  page: Page;
  host: TestHost;
  service: PetService;
  /** Approves the `count`-th sign-in of the service with `account`. */
  approve(account: string, count?: number): Promise<void>;
  close(): Promise<void>;
}

export async function openPanelWindow(
  browser: Browser,
  baseUrl: string,
  localTools: string[] = [],
): Promise<PanelWindow> {
  const service = await PetService.start('serve', await freePort(), ['--idle-delay', '60000']);
  const port = Number(service.log.match(/127\.0\.0\.1:(\d+)\/mcp/)![1]);
  const host = new TestHost({ localTools, portMap: { [CLOUD_PORT]: port } });
  let context: BrowserContext | undefined;
  try {
    context = await browser.newContext();
    const page = await host.openWindow(context, 'panel', `${baseUrl}/`);
    return {
      page,
      host,
      service,
      approve: async (account, count = 1) =>
        approveSignIn(browser, await service.approvalLink(count), account),
      async close() {
        await context?.close();
        await service.stop();
      },
    };
  } catch (error) {
    await context?.close();
    await service.stop();
    throw error;
  }
}
